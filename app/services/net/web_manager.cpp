#include "app/services/net/web_manager.h"

#include <QNetworkAccessManager>

namespace net {

QNetworkAccessManager& webManager()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager; // lives for the whole run
    return *manager;
}

} // namespace net
