// Which OpenGL renderers count as software rasterizers, by their GL_RENDERER names.
#include <gtest/gtest.h>

#include "render/render_driver.h"

TEST(RenderDriver, SoftwareRasterizersAreKnownByTheirGlRendererNames)
{
    // Each case pairs a GL_RENDERER string with the expected answer; the empty string and a null
    // name must both give 0.
    const struct {
        const char *gl_renderer;
        int software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
        {"softpipe", 1},
        {"Mesa X11 Software Rasterizer", 1},
        {"SOFTWARE RASTERIZER", 1},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", 0},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        // A null name is printed as "(null)", since streaming a null char pointer is undefined.
        EXPECT_EQ(render_driver_is_software_rasterizer(c.gl_renderer), c.software) << (c.gl_renderer ? c.gl_renderer : "(null)");
    }
}
