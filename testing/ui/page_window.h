#pragma once
// A page stack standing in for the main window (1200 × 820, a notice host), shown, for
// tests of pages pushed over it.
#include "app/ui/common/page_stack.h"
#include "app/ui/common/snack_bar.h"

#include <memory>

namespace ui_testing {

inline std::unique_ptr<ui::PageStack> pageWindow()
{
    auto window = std::make_unique<ui::PageStack>(new QWidget);
    window->resize(1200, 820);
    ui::SnackHost::install(window.get());
    window->show();
    return window;
}

} // namespace ui_testing
