// mdshot: renders a markdown file to a PNG through the markdown view in a selection area,
// offscreen; with --select-all it selects everything and prints the copied text.
//   mdshot [--width W] [--dark] [--scale S] [--hover-at X,Y] [--select-all] FILE.md OUT.png
//   mdshot [--width W] [--scale S] --gallery OUT.png
// A file over 16 MiB (the program's largest plan) is refused; an image is at most 16384
// pixels high, and a longer document is drawn down to there with a note on standard error.
#include "gallery.h"

#include "boxes/box_host.h"
#include "boxes/selection_area.h"
#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/custom_views/image_loader.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "support/device_read.h"

#include <QFile>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTextStream>

namespace {

constexpr qint64 kMaxInputBytes = 16 << 20;
constexpr int kMaxImageHeight = 16384;

int usage()
{
    QTextStream(stderr) << "usage: mdshot [--width W] [--dark] [--scale S] [--hover-at X,Y] [--select-all] FILE.md OUT.png\n"
                           "       mdshot [--width W] [--scale S] --gallery OUT.png\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the task markers are drawn by the widget style
    QStringList args = app.arguments().mid(1);
    double width = 600, scale = 1;
    bool dark = false, gallery = false, selectAll = false;
    std::optional<QPointF> hoverAt;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == u"--width" && i + 1 < args.size()) {
            width = args[++i].toDouble(&ok);
        } else if (a == u"--scale" && i + 1 < args.size()) {
            scale = args[++i].toDouble(&ok);
        } else if (a == u"--dark") {
            dark = true;
        } else if (a == u"--select-all") {
            selectAll = true;
        } else if (a == u"--gallery") {
            gallery = true;
        } else if (a == u"--hover-at" && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(u',');
            bool okY = false;
            if (xy.size() == 2)
                hoverAt = QPointF(xy[0].toDouble(&ok), xy[1].toDouble(&okY));
            ok = ok && okY;
        } else if (a.startsWith(u"--")) {
            ok = false;
        } else {
            files << a;
        }
        if (!ok)
            return usage();
    }
    if (files.size() != (gallery ? 1 : 2) || width <= 0 || scale <= 0)
        return usage();
    if (gallery) {
        if (!rill::mdshot::renderGallery(width, scale).save(files[0], "PNG")) {
            QTextStream(stderr) << "mdshot: cannot write " << files[0] << "\n";
            return 2;
        }
        return 0;
    }
    QFile in(files[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "mdshot: cannot read " << files[0] << ": " << in.errorString() << "\n";
        return 2;
    }
    const QByteArray bytes = support::readUpTo(in, kMaxInputBytes);
    if (bytes.size() > kMaxInputBytes) {
        QTextStream(stderr) << "mdshot: " << files[0] << " is larger than " << kMaxInputBytes << " bytes\n";
        return 2;
    }
    const QString text = QString::fromUtf8(bytes);

    rill::LayoutContext context;
    context.colors = rill::ColorScheme::baseline(dark ? rill::Brightness::dark : rill::Brightness::light);
    context.textScale = scale;
    context.viewWidth = width;
    // The ambient text of the program's views: body size, on-surface colour.
    context.defaultTextStyle.fontSize = 13;
    context.defaultTextStyle.color = rill::ThemeColor::of(rill::ColorRole::onSurface);
    auto* view = new rill::RillMarkdown(text, context, 13);
    boxes::SelectionArea area(view);
    const int w = int(std::ceil(width));
    auto layOut = [&] { area.resize(w, view->heightForWidth(w)); };
    layOut();
    {
        // Painted once, so that every image starts its transfer.
        QImage canvas(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        view->root()->paint(painter, QPointF(0, 0));
    }
    // Grab once no image transfer is pending, or after 20 s.
    QElapsedTimer waited;
    waited.start();
    while (rill::ImageLoader::instance().pendingCount() > 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    layOut();
    rill::finishCodeHighlights(); // long code blocks are highlighted by workers
    view->view().finishBuilds();  // and long segments built
    layOut();
    // Laid out whole at the width drawn before anything reads it: a segment a worker built is
    // laid out here for the first time.
    const rill::BoxPtr root = view->root();
    rill::LayoutContext drawn = view->effectiveContext(w);
    drawn.viewWidth = w;
    boxes::layOutWhole(*root, rill::BoxConstraints::maxWidthOnly(w), drawn);
    if (selectAll) {
        area.selectAll();
        QTextStream(stdout) << area.selectedText() << "\n";
    }
    if (hoverAt)
        root->hover(*hoverAt);
    root->layout(rill::BoxConstraints::maxWidthOnly(w), drawn);
    const double height = root->size().height();
    if (height > kMaxImageHeight)
        QTextStream(stderr) << "mdshot: the document is " << int(height) << " px high; drawn down to " << kMaxImageHeight
                            << " px\n";
    QImage image(w, std::max(1, int(std::ceil(std::min<double>(height, kMaxImageHeight)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(context.colors.surface);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(image.rect());
        root->paint(painter, QPointF(0, 0));
    }
    if (!image.save(files[1], "PNG")) {
        QTextStream(stderr) << "mdshot: cannot write " << files[1] << "\n";
        return 2;
    }
    return 0;
}
