#pragma once
// A row that takes the width of its one child, which may shrink to the width given.
#include "rill_markdown/custom_views/frames.h"

namespace rill {

class ShrinkRowBox final : public boxes::WrapperBox {
public:
    explicit ShrinkRowBox(BoxPtr child) : WrapperBox(std::move(child)) {}

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override
    {
        _child->layout(c.loosen(), context);
        return c.constrain(_child->size());
    }
};

} // namespace rill
