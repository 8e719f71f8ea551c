/*
 * Sample text for the highlighter, mixing a template class, comment styles, escapes and number
 * forms.
 */
#include <vector>
#include <string>

namespace demo {

/// A shape.
template <typename T>
class Box final {
public:
    explicit Box(T value) : _value(std::move(value)) {}
    constexpr bool empty() const noexcept { return false; }
private:
    T _value;
};

} // namespace demo

int main() {
    // In a raw string the inner quotes and the \n are plain characters.
    auto text = R"(raw "text" \n)";
    std::string s = "escaped \"quote\"\n";
    long big = 1'000'000ULL + 0x2A + 0b101;
    if (s.empty() && big > 3.14f) return nullptr == nullptr;
    /* block comment */
    for (auto& c : s) c = 'x';
    return 0;
}
