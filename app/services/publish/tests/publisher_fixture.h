#pragma once
// The start of a platform publisher's tests: English texts and a temporary folder.
#include "app/l10n/tr.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace publish_testing {

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        l10n::setUiRu(false);
        ASSERT_TRUE(dir.isValid());
    }

    QTemporaryDir dir;
};

} // namespace publish_testing
