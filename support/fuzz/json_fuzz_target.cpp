#include "support/fuzz/json_fuzz_target.h"

#include "support/json.h"
#include "testing/base/fuzz_properties.h"
#include "testing/base/hostile_json.h"

namespace support::fuzz {
namespace {

constexpr const char* kTarget = "json";
// A key is checked a few times when its object is read; colliding keys probed in a line
// would take thousands.
constexpr int64_t kChecksPerByte = 8;
constexpr int64_t kSlack = 64;

int64_t checksOf(const QByteArray& text)
{
    return testing_support::jsonKeyChecksOf([&] { (void)parseJson(text); });
}

// The input as the items of an array, `copies` times.
QByteArray arrayOf(const QByteArray& text, int copies)
{
    QByteArray out = "[";
    for (int i = 0; i < copies; ++i)
        out += (i ? "," : "") + text;
    return out + ']';
}

} // namespace

void exerciseJson(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    testing_support::onSmallStack(kTarget, [&] {
        QString error;
        const std::optional<Json> value = parseJson(text, &error);
        if (!value) {
            if (error.isEmpty())
                testing_support::brokenProperty(kTarget, QStringLiteral("a refusal without its reason"));
        } else {
            const QByteArray printed = dumpJson(*value);
            const std::optional<Json> again = parseJson(printed, &error);
            if (!again || *again != *value)
                testing_support::brokenProperty(kTarget, QStringLiteral("the printed value reads back otherwise: ") + error);
        }
        // Each copy an item of an array: copies + 1 brackets and commas more.
        testing_support::checkCost(kTarget, text.size() + 1,
                                   [&](int copies) { return checksOf(copies == 1 ? text : arrayOf(text, copies)); },
                                   kChecksPerByte, kSlack);
    });
}

} // namespace support::fuzz
