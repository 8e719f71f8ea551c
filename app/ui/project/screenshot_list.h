#pragma once
// The Files tab's screenshots: a model of their paths in the folder's order, kept in place
// as files come and go, and a view in icon mode in the tab's scrolling column that paints
// each as a 16:9 poster box 200 px wide, 8 px apart in rows that wrap at the column's
// width. Only the screenshots on screen look at their files. A click on one, or Enter or
// Space on the current one, opens it (`opened`); each is named by its file name.
#include "app/ui/common/column_list_view.h"
#include "app/ui/common/row_model.h"

#include <QStringList>

namespace ui {

class ListPosters;

class ScreenshotModel final : public RowModel<QString> {
    Q_OBJECT
public:
    static constexpr int pathRole = Qt::UserRole;

    explicit ScreenshotModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class ScreenshotList final : public ColumnListView {
    Q_OBJECT
public:
    static constexpr int boxWidth = 200;
    static constexpr int boxHeight = 113; // 16:9
    static constexpr int gap = 8;

    explicit ScreenshotList(QWidget* parent = nullptr);

    ScreenshotModel* shots() const { return _model; }
    // Shows these files; the files of the paths that stay are looked at again when painted.
    void setShots(const QStringList& paths);

    QRect hitRect(const QModelIndex& index) const override;

Q_SIGNALS:
    void opened(const QString& path);

protected:
    int fittedHeight() const override;

private:
    ScreenshotModel* _model;
    ListPosters* _posters;
};

} // namespace ui
