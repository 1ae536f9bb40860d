// A render context on SDL's software renderer over a memory surface, with the virtual
// file system mounted on a fresh temporary directory. No window is needed; like the
// headless driver, this renderer reports a maximum texture size of 0.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "render/fontatlas.h"
#include "render/texture.h"
#include "logged_vfs_fixture.h"

class RenderTest : public LoggedVfsTest {
protected:
    SDL_Surface *surface = nullptr;
    RenderContext context{};

    void SetUp() override
    {
        LoggedVfsTest::SetUp();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface, nullptr);
        context.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(context.renderer, nullptr) << SDL_GetError();
        context.checkerboard = texture_create_checkerboard(context.renderer);
        context.texture_map = texture_map_allocate();
        context.font_map = font_map_allocate();
        ASSERT_NE(context.checkerboard, nullptr);
        ASSERT_NE(context.texture_map, nullptr);
        ASSERT_NE(context.font_map, nullptr);
    }

    void TearDown() override
    {
        font_map_delete(context.font_map);
        texture_map_delete(context.texture_map);
        cursor_map_delete(context.cursor_map);
        fontatlas_delete(context.default_font);
        SDL_DestroyTexture(context.checkerboard);
        SDL_DestroyRenderer(context.renderer);
        SDL_FreeSurface(surface);
        LoggedVfsTest::TearDown();
    }

    // The pixels a texture shows: copied 1:1 onto a cleared target and read back.
    std::vector<uint32_t> texture_pixels(SDL_Texture *texture, int w, int h)
    {
        SDL_Texture *target = SDL_CreateTexture(context.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
        std::vector<uint32_t> pixels((size_t)w * h);
        if (!target) {
            return {};
        }
        SDL_SetRenderTarget(context.renderer, target);
        SDL_SetRenderDrawColor(context.renderer, 0, 0, 0, 0);
        SDL_RenderClear(context.renderer);
        SDL_BlendMode mode;
        SDL_GetTextureBlendMode(texture, &mode);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(context.renderer, texture, nullptr, nullptr);
        SDL_SetTextureBlendMode(texture, mode);
        const int read = SDL_RenderReadPixels(context.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
        SDL_SetRenderTarget(context.renderer, nullptr);
        SDL_DestroyTexture(target);
        return read == 0 ? pixels : std::vector<uint32_t>{};
    }
};
