// `ParagraphBox` in a selection: its selectable stretches, the text selected and the
// selection painted.
#include "boxes/paragraph_text.h"

namespace boxes {

using namespace paragraph_detail;

void ParagraphBox::leaveSelection(Box& box)
{
    std::vector<Box*> open{&box};
    while (!open.empty()) {
        Box* b = open.back();
        open.pop_back();
        if (auto* selectable = dynamic_cast<Selectable*>(b))
            selectable->setRegistrar(nullptr);
        if (auto* paragraph = dynamic_cast<ParagraphBox*>(b)) { // its boxes without placing them
            paragraph->_stretches.clear();
            if (paragraph->_t)
                for (const Placeholder& p : std::as_const(paragraph->_t->placeholders))
                    open.push_back(p.box.get());
            continue;
        }
        b->visitChildren([&open](Box& child, QPointF) { open.push_back(&child); });
    }
}

void ParagraphBox::updateStretches(SelectionRegistrar* registrar)
{
    // Outside a selection area no event reaches a stretch and the host places none; an area
    // that joins selectables when reached has them made when its walk first gets here.
    if (!registrar || (registrar->joinsWhenReached() && _stretches.empty())) {
        _stretches.clear();
        return;
    }
    // An unchanged run keeps its stretch and selection.
    const QList<std::pair<int, int>> ranges = stretchRanges();
    bool same = ranges.size() == qsizetype(_stretches.size());
    for (qsizetype k = 0; same && k < ranges.size(); ++k)
        same = _stretches[k]->start() == ranges[k].first && _stretches[k]->end() == ranges[k].second;
    if (!same) {
        _stretches.clear();
        if (registrar->joinsWhenReached())
            return;
        makeStretches(ranges);
    }
    for (const auto& stretch : _stretches) {
        stretch->setRegistrar(registrar);
        stretch->refreshGeometry();
    }
}

void ParagraphBox::makeStretches(const QList<std::pair<int, int>>& ranges)
{
    for (const auto& [start, end] : ranges)
        _stretches.push_back(std::make_unique<TextStretch>(*this, start, end));
}

QList<std::pair<int, int>> ParagraphBox::stretchRanges() const
{
    // The runs between embedded boxes, blank ones left out.
    QList<std::pair<int, int>> ranges;
    int from = 0;
    QList<int> cuts = _t->placeholderOffsets;
    cuts << int(_plain.size());
    for (int cut : cuts) {
        // Trailing white space that holds a line break ends no visible line: it stays out
        // (a heading's break before its rule).
        int end = cut;
        while (end > from && _plain.at(end - 1).isSpace())
            --end;
        if (end > from)
            ranges.append({from, QStringView(_plain).mid(end, cut - end).contains(u'\n') ? end : cut});
        from = cut + 1;
    }
    return ranges;
}

void ParagraphBox::placeSelectableParts(QPointF hostOrigin, const QList<int>& order)
{
    // Reached by the host's walk: under an area that joins selectables when reached, the
    // stretches are made now.
    SelectionRegistrar* registrar = _t && _selectable ? context().selectionRegistrar : nullptr;
    if (_stretches.empty() && registrar && registrar->joinsWhenReached()) {
        makeStretches(stretchRanges());
        for (const auto& stretch : _stretches)
            stretch->setRegistrar(registrar);
    }
    // A stretch after k embedded boxes stands at 2k, between box k - 1 (2k - 1) and box k.
    for (const auto& stretch : _stretches) {
        const QList<int>& offsets = _t->placeholderOffsets;
        const int before = int(std::lower_bound(offsets.cbegin(), offsets.cend(), stretch->start()) - offsets.cbegin());
        stretch->setHostOrigin(hostOrigin);
        stretch->setHostOrder(order + QList<int>{2 * before});
        stretch->join();
    }
}

std::optional<QString> ParagraphBox::selectedText(const SelectionRegistrar& registrar) const
{
    std::optional<QString> text;
    if (!_t)
        return text;
    int taken = -1; // where the last part taken ends
    auto take = [&](int start, int end, const std::optional<QString>& part) {
        if (!part)
            return;
        appendSelectedPart(text, taken < 0 ? QStringView() : QStringView(_plain).sliced(taken, start - taken), part);
        taken = end;
    };
    const QList<int>& offsets = _t->placeholderOffsets;
    std::size_t s = 0;
    for (qsizetype k = 0; k <= offsets.size(); ++k) {
        const bool last = k == offsets.size();
        for (; s < _stretches.size() && (last || _stretches[s]->start() < offsets[k]); ++s) {
            const TextStretch& stretch = *_stretches[s];
            take(stretch.start(), stretch.end(),
                 stretch.registrar() == &registrar ? stretch.getSelectedContent() : std::nullopt);
        }
        if (!last && k < _t->placeholders.size())
            take(offsets[k], offsets[k] + 1, _t->placeholders[k].box->selectedText(registrar));
    }
    return text;
}

void ParagraphBox::paintSelection(QPainter& painter, QPointF offset) const
{
    // The rectangles of the selected text on the lines painted alone: a paragraph selected
    // whole costs what shows of it (of a row laid out in pieces across, the pieces shown).
    const std::optional<QRectF> clip = paintClip(painter);
    const std::optional<QRectF> band = clip ? std::optional(clip->translated(-offset)) : std::nullopt;
    const auto [first, end] = linesMeeting(band);
    if (first >= end)
        return;
    const LayoutContext& colors = paintContext();
    const QColor color = colors.selectionColor.value_or(withAlpha(colors.colors.primary, 0.3));
    const LaidLines lines = _t->lines();
    // All selected: the whole text, whether or not the stretches were made yet.
    const SelectionRegistrar* registrar = _selectable ? context().selectionRegistrar : nullptr;
    const bool whole = registrar && registrar->selectsAll();
    QList<QRectF> rects;
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        if (!meetsAcross(line, band))
            continue;
        const int start = line.start(), stop = line.end();
        if (whole) {
            for (const QRectF& r : boxesForRange(start, stop, BoxHeightStyle::max))
                appendJoined(rects, r);
            continue;
        }
        auto at = std::partition_point(_stretches.cbegin(), _stretches.cend(), [start](const auto& s) { return s->end() <= start; });
        for (; at != _stretches.cend() && (*at)->start() < stop; ++at) {
            const auto selected = (*at)->selectedRange();
            if (!selected)
                continue;
            const int from = std::max(selected->first, start), to = std::min(selected->second, stop);
            for (const QRectF& r : boxesForRange(from, to, BoxHeightStyle::max))
                appendJoined(rects, r);
        }
    }
    for (const QRectF& r : std::as_const(rects)) {
        const QRectF shown = r.translated(offset);
        if (!clip || shown.intersects(*clip))
            painter.fillRect(shown, color);
    }
}

} // namespace boxes
