// A fresh virtual file system (see vfs_fixture.h) with a ready log at spam level that
// keeps every line pending, where tests read it back (log_capture.h).
#pragma once
#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "vfs_fixture.h"

class LoggedVfsTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_EQ(register_metadata_cvars(), 1);
        cvar_set("log.stdout", "false");
        cvar_set("log.level", "spam");
        ASSERT_EQ(log_init(), 1);
        ASSERT_NE(PHYSFS_mkdir("logs"), 0);
        ASSERT_EQ(log_ready(), 1);
    }

    void TearDown() override
    {
        cvar_quit();
        log_quit();
        VfsTest::TearDown();
    }
};
