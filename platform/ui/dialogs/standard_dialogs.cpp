/*
 * Runs the colour, font, print and preview dialogs through the current modal driver, and prints a
 * page by way of an image. Each dialog function fills a request whose callback shows the Qt
 * dialog. Colour and font choices travel back as text in the request and are parsed after the run,
 * so an answer written by the driver itself takes the same path. Printing and preview draw inside
 * the callback, while PrintToPdf renders without the driver.
 */
#include "platform/ui/dialogs/standard_dialogs.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/controls/button_texts.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window.h"

namespace platform {
namespace {
// The same values as the Windows IDOK and IDCANCEL.
constexpr int kOk = 1;
constexpr int kCancel = 2;

QWidget* OwnerWidget(Window* owner) {
    return owner ? owner->widget() : nullptr;
}

// The page rendered at screen resolution into an image, then scaled onto
// the printer's page.
void RenderPage(QPrinter& printer, const PrintPage& page) {
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    // The page draws at 96 dots per inch whatever the printer uses: an area 1600 pixels wide at
    // 192 dpi gives an image 800 wide. The lower bound of 1 keeps the image from being empty.
    const double scale = 96.0 / printer.resolution();
    const int w = std::max(1, static_cast<int>(area.width() * scale));
    const int h = std::max(1, static_cast<int>(area.height() * scale));
    QImage image = MakeImage(w, h);
    image.fill(Qt::white);
    Canvas dc(&image);
    page(dc, {0, 0, w, h});
    QPainter painter(&printer);
    painter.drawImage(QRect(0, 0, area.width(), area.height()), image);
}
} // namespace

bool ChooseColourDialog(Window* owner, ColorRef& colour) {
    ModalRequest req;
    req.kind = ModalKind::ColorDialog;
    char start[16];
    std::snprintf(start, sizeof start, "0x%08X", colour);
    req.text = start;
    req.run = [&]() -> int {
        QColorDialog dlg(QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)),
                         OwnerWidget(owner));
        dlg.setOption(QColorDialog::DontUseNativeDialog);
        ApplyButtonTexts(&dlg);
        if (dlg.exec() != QDialog::Accepted)
            return kCancel;
        QColor c = dlg.selectedColor();
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", Rgb(c.red(), c.green(), c.blue()));
        req.result = text;
        return kOk;
    };
    if (CurrentModalDriver().runModal(req) != kOk || req.result.empty())
        return false;
    // Base 16 accepts the 0x prefix, and the mask drops the top byte: "0xFF123456" gives 0x123456.
    // Text that holds no number reads as 0.
    colour = static_cast<ColorRef>(std::strtoul(req.result.c_str(), nullptr, 16)) & 0xFFFFFF;
    return true;
}

bool ChooseFontDialog(Window* owner, LogFont& font, int maxPoints) {
    ModalRequest req;
    req.kind = ModalKind::FontDialog;
    req.text = font.faceName;
    req.run = [&]() -> int {
        Font start(font);
        QFontDialog dlg(start.qfont(), OwnerWidget(owner));
        dlg.setOption(QFontDialog::DontUseNativeDialog);
        dlg.setOption(QFontDialog::ScalableFonts);
        ApplyButtonTexts(&dlg);
        if (dlg.exec() != QDialog::Accepted)
            return kCancel;
        QFont f = dlg.selectedFont();
        // Qt gives a point size of -1 for a font sized in pixels; the limit is used then.
        int points = f.pointSize() > 0 ? std::min(f.pointSize(), maxPoints) : maxPoints;
        char text[128];
        // The answer is the face name in the code page, a comma and the height in pixels at 96
        // dpi, negative as Windows marks a character height: 12 points give -16.
        std::snprintf(text, sizeof text, "%s,%d",
                      Cp1252FromUtf8(f.family().toUtf8().toStdString()).c_str(),
                      -static_cast<int>(std::lround(points * 96.0 / 72.0)));
        req.result = text;
        return kOk;
    };
    if (CurrentModalDriver().runModal(req) != kOk || req.result.empty())
        return false;
    // Splitting at the last comma lets the face name hold commas. Without one the whole answer is
    // the name and the height stays as it was.
    const size_t comma = req.result.rfind(',');
    font.faceName = req.result.substr(0, comma);
    if (comma != std::string::npos)
        font.height = std::atoi(req.result.c_str() + comma + 1);
    // Never larger than the limit, whatever the answer says.
    const int limit = static_cast<int>(std::lround(maxPoints * 96.0 / 72.0));
    // The sign is kept: for 72 points the limit is 96, so -120 becomes -96.
    if (std::abs(font.height) > limit)
        font.height = font.height < 0 ? -limit : limit;
    return true;
}

bool PrintDocument(Window* owner, const std::string& title, const PrintPage& page) {
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.caption = title;
    req.text = "print";
    req.run = [&]() -> int {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setDocName(QString::fromUtf8(Utf8FromCp1252(title)));
        QPrintDialog dlg(&printer, OwnerWidget(owner));
        ApplyButtonTexts(&dlg);
        if (dlg.exec() != QDialog::Accepted)
            return kCancel;
        // Drawn within the run, so a driver that answers OK without the callback gives true with
        // nothing printed.
        RenderPage(printer, page);
        return kOk;
    };
    return CurrentModalDriver().runModal(req) == kOk;
}

bool PrintPreview(Window* owner, const std::string& title, const PrintPage& page) {
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.caption = title;
    req.text = "print preview";
    req.run = [&]() -> int {
        QPrinter printer(QPrinter::ScreenResolution);
        QPrintPreviewDialog dlg(&printer, OwnerWidget(owner));
        // The preview can ask for its content more than once, so `page` must be able to draw
        // repeatedly with the same outcome.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested,
                         [&](QPrinter* p) { RenderPage(*p, page); });
        return dlg.exec() == QDialog::Accepted ? kOk : kCancel;
    };
    return CurrentModalDriver().runModal(req) == kOk;
}

bool PrintToPdf(const std::string& path, const PrintPage& page) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The path is read as UTF-8, unlike the titles above, which are Windows-1252.
    printer.setOutputFileName(QString::fromStdString(path));
    RenderPage(printer, page);
    return true;
}

} // namespace platform
