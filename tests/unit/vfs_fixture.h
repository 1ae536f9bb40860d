// A fresh temporary directory mounted as the virtual file system and set as its
// write directory, so file code runs against real files that each test owns.
#pragma once
#include <gtest/gtest.h>
#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class VfsTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override
    {
        char pattern[] = "/tmp/qzv-unit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        ASSERT_NE(PHYSFS_setWriteDir(root.c_str()), 0);
    }

    void TearDown() override
    {
        PHYSFS_deinit();
        std::filesystem::remove_all(root);
    }

    void write_real(const std::string &relative, const std::string &content)
    {
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string read_real(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
};
