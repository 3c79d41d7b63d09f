/*
 * Asks for a video compressor, a key-frame interval and a quality in a modal dialog. The request's
 * callbacks and the Qt dialog share one small array of texts indexed by control id, so an answer
 * set by the modal driver and one entered by the user are read by the same code at the end. The
 * caller's answer is written only after the dialog was accepted and the chosen index was found
 * valid.
 */
#include "platform/ui/dialogs/compressor_dialog.h"

#include "platform/core/codepage.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/window.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The result codes that run returns and that the runModal check expects.
constexpr int kOk = 1, kCancel = 2;

QString Text(const std::string& cp1252) {
    return QString::fromStdString(Utf8FromCp1252(cp1252));
}

// Turns a packed bitmap into an image, or gives a null image when there is none or its form is not
// handled. No length is passed, so the caller must supply the 40-byte header and all rows.
QImage PreviewImage(const unsigned char* dib) {
    if (!dib)
        return {};
    int32_t v[3];
    std::memcpy(v, dib, 12);
    // Only a 40-byte header, a positive height (rows from the bottom up) and 24 bits are accepted.
    if (v[0] != 40 || v[1] <= 0 || v[2] <= 0 || (dib[14] | dib[15] << 8) != 24)
        return {};
    // Rows are padded to four bytes: a width of 5 gives (120 + 31) / 32 = 4 words, so 16 bytes.
    const int stride = ((24 * v[1] + 31) / 32) * 4;
    return QImage(dib + 40, v[1], v[2], stride, QImage::Format_BGR888).mirrored(false, true);
}

} // namespace

bool ChooseCompressorDialog(Window* owner, const std::vector<CompressorOption>& options,
                            const unsigned char* preview, CompressorAnswer& answer) {
    // Stays at the first entry when no fourcc matches; among duplicates the last one wins.
    int index = 0;
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].fourcc == answer.fourcc)
            index = static_cast<int>(i);
    // Slot 0 is unused so that the control ids 1 to 3 index the array directly. Quality is kept in
    // hundredths of a percent and shown in percent: 7500 becomes 75, and a negative value becomes
    // -1.
    std::string values[4] = {"", std::to_string(index), std::to_string(answer.keyFrameEvery),
                             std::to_string(answer.quality < 0 ? -1 : answer.quality / 100)};
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.templateId = kCompressorDialogId;
    req.caption = "Compression vid\xE9o"; // Windows-1252, as the program's texts
    req.setValue = [&](int id, const std::string& value) {
        if (id >= 1 && id <= 3)
            values[id] = value;
    };
    req.value = [&](int id) { return id >= 1 && id <= 3 ? values[id] : std::string(); };
    req.run = [&]() -> int {
        QDialog dlg(owner && owner->widget() ? owner->widget()->window() : nullptr);
        dlg.setWindowTitle(Text(req.caption));
        auto* layout = new QVBoxLayout(&dlg);
        auto* form = new QFormLayout;
        auto* list = new QComboBox;
        for (const CompressorOption& o : options)
            list->addItem(Text(o.name));
        list->setCurrentIndex(index);
        auto* keys = new QSpinBox;
        // The range must come before the value, because a spin box starts with a maximum of 99 and
        // would cut a larger interval.
        keys->setRange(1, 1000);
        keys->setValue(answer.keyFrameEvery);
        auto* quality = new QSpinBox;
        quality->setRange(-1, 100);
        // Qt shows this text in place of the range's minimum, here -1. The literal is split
        // because "f" and "a" are hex digits and would otherwise be taken into the \xE9 escape.
        quality->setSpecialValueText(Text("D\xE9"
                                          "faut"));
        quality->setValue(answer.quality < 0 ? -1 : answer.quality / 100);
        form->addRow(Text("Compresseur :"), list);
        form->addRow(Text("Image cl\xE9 toutes les"), keys);
        form->addRow(Text("Qualit\xE9 (%) :"), quality);
        layout->addLayout(form);
        const QImage image = PreviewImage(preview);
        if (!image.isNull()) {
            auto* shown = new QLabel;
            shown->setPixmap(QPixmap::fromImage(image.scaled(160, 120, Qt::KeepAspectRatio)));
            layout->addWidget(shown);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        layout->addWidget(buttons);
        if (dlg.exec() != QDialog::Accepted)
            return kCancel;
        // Copied only after OK, before the dialog and its controls go out of scope.
        values[1] = std::to_string(list->currentIndex());
        values[2] = std::to_string(keys->value());
        values[3] = std::to_string(quality->value());
        return kOk;
    };
    if (CurrentModalDriver().runModal(req) != kOk)
        return false;
    const int chosen = std::atoi(values[1].c_str());
    // Also catches an empty options list, where Qt reports the index -1.
    if (chosen < 0 || chosen >= static_cast<int>(options.size()))
        return false;
    answer.fourcc = options[size_t(chosen)].fourcc;
    // Text that is not a number reads as 0 and is raised to 1.
    answer.keyFrameEvery = std::max(1, std::atoi(values[2].c_str()));
    const int q = std::atoi(values[3].c_str());
    // 0 counts as the compressor's own quality just like -1, while 75 is returned as 7500.
    answer.quality = q <= 0 ? -1 : q * 100;
    return true;
}

} // namespace platform
