/*
 * Checks that the folder name takes at most six characters of the id and takes a shorter id whole.
 */
#include "app/models/project_meta.h"

#include <gtest/gtest.h>

using namespace models;

TEST(ProjectMetaRecord, CloudFolder)
{
    ProjectMeta m;
    m.name = "My App";
    m.id = "0123456789ab";
    EXPECT_EQ(m.cloudFolder(), "my-app-012345");
    m.id = "abc";
    EXPECT_EQ(m.cloudFolder(), "my-app-abc");
}
