/*
 * A bare co_return makes this a coroutine that opens nothing.
 */
#include "app/ui/desktop/channel_connect.h"

QCoro::Task<void> showChannelConnect(QWidget*, Channel)
{
    co_return;
}
