#include "app/core/outside_json.h"

#include "support/json.h"
#include "testing/base/hostile_json.h"
#include "testing/base/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using testing_support::await;

// A large text is parsed on a worker, a small one in place; either answers as
// support::parseJson does, its refusal's reason included.
TEST(OutsideJson, AnswersAsTheReaderWhateverItsSize)
{
    const QByteArray large = testing_support::wideJson(20'000);
    ASSERT_GT(large.size(), kOutsideJsonInPlaceBytes);
    for (const QByteArray& text : {QByteArray(R"({"a":[1,2,{"b":null}]})"), large}) {
        QString error = QStringLiteral("unset");
        const std::optional<support::Json> value = await(parseOutsideJson(text, &error));
        ASSERT_TRUE(value) << error.toStdString();
        EXPECT_EQ(*value, *support::parseJson(text));
    }
    for (const QByteArray& text : {QByteArray("[1,"), large + ',', testing_support::deepJson(100'000)}) {
        QString error, expected;
        EXPECT_FALSE(await(parseOutsideJson(text, &error)));
        EXPECT_FALSE(support::parseJson(text, &expected));
        EXPECT_EQ(error, expected);
        EXPECT_FALSE(error.isEmpty());
    }
}
