/*
 * Sends Qt drag events straight to a window's widget and checks what reaches onMessage as
 * WM_DROPFILES. Drop plays the gesture in two steps, enter and then drop, and DropWindow keeps the
 * data of each message for the checks. The enter is refused unless the window accepts files and
 * the list holds a local one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/ui/core/documents/file_drop.h"
#include "platform/ui/windows/window.h"
#include "test_app.h"

using namespace platform;

namespace {

class DropWindow : public Window {
public:
    std::vector<DroppedFiles> drops;
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        // wp carries a pointer to the DroppedFiles; the struct is copied so the test can read it
        // after the event is over.
        if (msg == WM_DROPFILES)
            drops.push_back(*reinterpret_cast<const DroppedFiles*>(wp));
        return Window::onMessage(msg, wp, lp);
    }
};

// What a file manager sends: a text/uri-list dropped at a widget point.
bool Drop(Window& w, const QList<QUrl>& urls, QPoint at) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.widget(), &enter);
    // A refused enter ends the gesture, so no drop is sent and the caller sees false.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.widget(), &drop);
    return true;
}

TEST(FileDrop, LocalFilesArriveInTheCodePageAtTheClientPoint) {
    EnsureTestApp();
    DropWindow w;
    ASSERT_TRUE(w.create("drop", WS_OVERLAPPED, Rect::fromSize(0, 0, 200, 150), nullptr));
    w.setNonClientMargins({4, 22, 4, 4});
    w.acceptFiles(true);
    // The two bytes C3 A9 become the single byte E9. The arrow has no such byte, so its path goes
    // to refused, still in UTF-8. The remote URL ends up in neither list.
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9 1.wav")),
        QUrl(QStringLiteral("https://example.invalid/remote.wav")),
        QUrl::fromLocalFile(QString::fromUtf8("/tmp/\xE2\x86\x92.wav")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav")),
    };
    ASSERT_TRUE(Drop(w, urls, {54, 72}));
    ASSERT_EQ(w.drops.size(), 1u);
    const DroppedFiles& d = w.drops[0];
    EXPECT_EQ(d.paths, (std::vector<std::string>{"/tmp/\xE9t\xE9 1.wav", "/tmp/b.wav"}));
    EXPECT_EQ(d.refused, (std::vector<std::string>{"/tmp/\xE2\x86\x92.wav"}));
    // The left and top margins come off the widget point: 54 - 4 = 50 and 72 - 22 = 50.
    EXPECT_EQ(d.point.x, 50);
    EXPECT_EQ(d.point.y, 50);
    w.destroy();
}

TEST(FileDrop, WindowsThatDoNotAcceptFilesRefuseTheDrag) {
    EnsureTestApp();
    DropWindow w;
    ASSERT_TRUE(w.create("plain", WS_OVERLAPPED, Rect::fromSize(0, 0, 100, 100), nullptr));
    EXPECT_FALSE(Drop(w, {QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))}, {10, 10}));
    w.acceptFiles(true);
    EXPECT_FALSE(Drop(w, {QUrl(QStringLiteral("https://example.invalid/a.wav"))}, {10, 10}))
        << "nothing local to drop";
    EXPECT_TRUE(w.drops.empty());
    w.destroy();
}

} // namespace
