#pragma once
// The markdown view's web images (a plan's pictures) fetched as every address from outside
// data is (net::fetchOutside): https to public addresses only, each redirect checked, under
// the view's own limits (its redirect count, its deadlines between pieces and for the
// whole transfer, its body cap).
#include "app/services/net/outside_fetch.h"
#include "rill_markdown/custom_views/image_loader.h"

namespace ui {

// The loader's fetch; `rules` gives the origins a test serves (testOrigins), nothing else.
rill::ImageFetch outsideImageFetch(net::OutsideFetchOptions rules = {});

} // namespace ui
