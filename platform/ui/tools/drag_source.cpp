// drag-source FILE...: a small window that lists the files; pressing on it
// and dragging away drops them on another program as a file manager does
// (text/uri-list). A test tool for drops, not part of the programs.

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class DragSource : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        QStringList names;
        for (const QUrl& u : urls_)
            names << u.fileName();
        setText(names.join('\n'));
        setMargin(8);
        setWindowTitle(QStringLiteral("drag-source"));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { start_ = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - start_).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> urls_;
    QPoint start_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    if (urls.isEmpty())
        return 2;
    DragSource window(urls);
    window.move(0, 0);
    window.resize(200, 60);
    window.show();
    return app.exec();
}
