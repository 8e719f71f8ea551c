#pragma once
// The channel's connection screen, opened as a full page over the current one.
#include "app/models/channel.h"

#include <qcoro/qcorotask.h>

class QWidget;

// Opens the connection screen of `channel` over the page of `context` and completes when
// it is closed. The screen is not built yet: completes at once.
QCoro::Task<void> showChannelConnect(QWidget* context, Channel channel);
