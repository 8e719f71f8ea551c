#pragma once
// The three-way merge of one record by its fields, for a screen that read a record, lets the
// user edit it and writes it later: what the screen `read`, what it holds now (`mine`) and
// what the store holds now (`stored`). A field the user did not touch (mine as read) is the
// store's; a field the user changed is the user's; a field both changed, to different values,
// is a conflict the screen asks about.
//
//     const auto merge = models::mergeFields(read, mine, stored, &Channel::name, &Channel::url);
//     if (merge.conflict) ... ask; else write merge.merged and take merge.read as read
namespace models {

template <class Record>
struct FieldMerge {
    Record merged;         // `stored` with each field the user changed taken from `mine`
    Record read;           // the screen's new "as read": `stored`, but `read`'s value in each
                           // field the user changed (so a later merge still sees the edit)
    bool conflict = false; // a field the user changed changed in the store too, to another value
};

template <class Record, class... Field>
FieldMerge<Record> mergeFields(const Record& read, const Record& mine, const Record& stored,
                               Field Record::*... fields)
{
    FieldMerge<Record> out{stored, stored};
    const auto one = [&](auto Record::*field) {
        if (mine.*field == read.*field)
            return;
        out.merged.*field = mine.*field;
        out.read.*field = read.*field;
        if (stored.*field != read.*field && stored.*field != mine.*field)
            out.conflict = true;
    };
    (one(fields), ...);
    return out;
}

} // namespace models
