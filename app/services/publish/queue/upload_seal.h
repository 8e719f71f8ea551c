#pragma once
// A resumable upload's state lives in the project's database, and a project's database
// may come from elsewhere (a cloned folder, a copy): an address there would decide where
// the video is sent, an id which entry it goes to. The state this program keeps carries a
// seal, a MAC under a key of the data folder over the placement's id and the state; a state
// whose seal is missing or wrong counts as none, so the post starts a new upload.
//
// The key is made once per data folder (publish/upload_seal.key, the owner's alone); with
// no data folder, or one that cannot keep it, it lives for the run (logged).
#include "app/models/text_map.h"

#include <QByteArray>
#include <QString>

namespace publish {

class UploadSeal {
public:
    // The program's seal: its key in the data folder's `publish`.
    static const UploadSeal& instance();
    // A seal under the key kept in `folder` (made there when it has none); empty: a key for the run.
    explicit UploadSeal(const QString& folder);

    // The state as the JSON text the store keeps, sealed for the placement.
    QString sealed(const QString& placementId, const models::TextMap& state) const;
    // The state of the stored text when its seal holds for the placement; empty otherwise.
    models::TextMap opened(const QString& placementId, const QString& stored) const;

private:
    QByteArray macOf(const QString& placementId, const models::TextMap& state) const;

    QByteArray _key;
};

} // namespace publish
