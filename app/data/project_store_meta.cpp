// A write of the project's metadata made from what it holds at the moment of the write.
#include "app/data/project_store.h"
#include "app/models/json_forms.h"

namespace data {

using models::ProjectMeta;

std::optional<ProjectMeta> ProjectStore::updateMeta(
    const std::function<std::optional<ProjectMeta>(const ProjectMeta&)>& change)
{
    Database& d = db();
    std::optional<ProjectMeta> after;
    bool wrote = false;
    {
        Transaction tx(d, Transaction::Lock::immediate);
        const ProjectMeta stored = meta();
        after = change(stored);
        // Leaves before any setMeta() and without a commit, so a declined change writes nothing
        // and notifies nobody.
        if (!after)
            return std::nullopt;
        const auto write = [&](const char* key, const QString& was, const QString& now) {
            if (was == now)
                return;
            setMeta(QString::fromLatin1(key), now);
            wrote = true;
        };
        write("name", stored.name, after->name);
        write("name_en", stored.nameEn, after->nameEn);
        // The colour is compared in the same decimal text that is stored.
        write("color", QString::number(stored.color), QString::number(after->color));
        write("summary", stored.summary, after->summary);
        write("links", stored.links, after->links);
        // The lists are compared rather than their JSON, and the empty old value only serves to
        // get past the comparison inside `write`.
        if (stored.langs != after->langs)
            write("langs", {}, models::textListToJson(after->langs));
        tx.commit();
    }
    // Waits until the block has ended the transaction, so listeners run without the write lock
    // held.
    if (wrote)
        notify();
    return after;
}

} // namespace data
