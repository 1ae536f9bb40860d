// Text measurement for scripts: fonts of its own, found by path, with the default font
// ("font.ttf") standing in for unknown, broken and null paths; safe from many threads.
// Widths are DejaVu Sans's (see test_fontatlas.cpp for its tables).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <SDL.h>
#include <vector>

#include "log_capture.h"
#include "logged_vfs_fixture.h"
#include "media/fontmetrics.h"

namespace {

std::string dejavu_bytes()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class FontMetricsTest : public LoggedVfsTest {
protected:
    FontMetrics *metrics = nullptr;

    void SetUp() override
    {
        LoggedVfsTest::SetUp();
        metrics = fontmetrics_new();
        ASSERT_NE(metrics, nullptr);
    }

    void TearDown() override
    {
        fontmetrics_delete(metrics);
        LoggedVfsTest::TearDown();
    }
};

}  // namespace

TEST_F(FontMetricsTest, MeasuringFromScriptsUsesTheDefaultFontForUnknownPaths)
{
    float w = -1, h = -1;
    FontMetrics *without_fonts = fontmetrics_new();
    EXPECT_FALSE(fontmetrics_measure(without_fonts, nullptr, "W", 22, &w, &h)) << "no default font";
    fontmetrics_delete(without_fonts);

    write_real("font.ttf", dejavu_bytes());
    struct Case {
        const char *font;
        const char *text;
        float size;
        float width;
    } cases[] = {
        {nullptr, "W", 22, 18.68f},
        {"fonts/unknown.ttf", "AV", 22, 24.6311f},
        {"font.ttf", "W", 44, 37.37f},
        {"font.ttf", "W", 20, 16.98f},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(fontmetrics_measure(metrics, c.font, c.text, c.size, &w, &h));
        EXPECT_NEAR(w, c.width, 2e-3) << (c.font ? c.font : "(default)") << " '" << c.text << "' at " << c.size;
        EXPECT_NEAR(h, c.size, 1e-3);
    }
}

TEST_F(FontMetricsTest, ABrokenFontMeasuresWithTheDefaultAndIsReportedOnce)
{
    write_real("font.ttf", dejavu_bytes());
    write_real("fonts/broken.ttf", "nope");
    take_log_lines();
    for (int i = 0; i < 3; i++) {
        float w = -1, h = -1;
        ASSERT_TRUE(fontmetrics_measure(metrics, "fonts/broken.ttf", "W", 22, &w, &h));
        EXPECT_NEAR(w, 18.68f, 2e-3);
    }
    int broken_lines = 0;
    for (const std::string &m : take_log_messages()) {
        broken_lines += m.find("'fonts/broken.ttf'") != std::string::npos;
    }
    EXPECT_EQ(broken_lines, 1);
}

// Fonts are loaded on first use by whichever thread asks first; every thread must see
// the same answer for every font, however the loads interleave.
TEST_F(FontMetricsTest, ManyThreadsMeasuringFontsNeverSeenAgreeOnEveryWidth)
{
    const std::string font = dejavu_bytes();
    write_real("font.ttf", font);
    const char *paths[] = {"a.ttf", "b.ttf", "c.ttf", "d.ttf", "missing.ttf", nullptr};
    for (const char *path : paths) {
        if (path && std::string(path) != "missing.ttf") {
            write_real(path, font);
        }
    }
    // SDL threads, as in the engine: SDL frees a thread's error text only for its own.
    struct Worker {
        FontMetrics *metrics;
        const char *const *paths;
        int wrong;
    };
    auto measure_all = [](void *data) -> int {
        Worker *worker = (Worker *)data;
        for (int round = 0; round < 50; round++) {
            for (const char *const *path = worker->paths; path != worker->paths + 6; path++) {
                float w = 0, h = 0;
                if (!fontmetrics_measure(worker->metrics, *path, "AV", 22, &w, &h) || std::abs(w - 24.6311f) > 2e-3) {
                    worker->wrong++;
                }
            }
        }
        return 0;
    };
    std::vector<Worker> workers(4, Worker{metrics, paths, 0});
    std::vector<SDL_Thread *> threads;
    for (Worker &worker : workers) {
        threads.push_back(SDL_CreateThread(measure_all, "measure", &worker));
        ASSERT_NE(threads.back(), nullptr) << SDL_GetError();
    }
    std::vector<int> wrong;
    for (size_t t = 0; t < threads.size(); t++) {
        SDL_WaitThread(threads[t], nullptr);
        wrong.push_back(workers[t].wrong);
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
