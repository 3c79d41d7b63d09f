/*
 * Draws the list and keeps its strings, file entries and colours together. The option bits stored
 * by CreateWithOptions decide how a row's path, text and icon key are found; entries_ is matched
 * to the list strings by index. The methods that insert, add, remove, reset or fill items end in
 * Notify, which tells the parent. drawItem combines string, entry or play-list song with the deck
 * and selection colours, while onMessage lets HandleListInput go first and then deals with erasing
 * and the end of in-place editing.
 */
#include "studio/lists/my_list_box.h"

#include "platform/profile/folders.h"
#include "platform/ui/core/messages/registered_message.h"
#include "platform/ui/drawing/canvas_extras.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace studio {

using platform::Canvas;
using platform::ColorRef;
using platform::LResult;
using platform::Rect;

namespace {

constexpr uint32_t kClipSiblings = 0x04000000;

// The pictures load on the first call, whichever function makes it. SetListIcons also comes
// through here, so its first use loads the resource icons before replacing them.
std::array<platform::Image, kListIconCount>& IconStore() {
    static std::array<platform::Image, kListIconCount> icons = LoadListIcons();
    return icons;
}

bool IsBracketed(const std::string& text) {
    return !text.empty() && text.front() == '[';
}

// The extension of a path: from the last dot after the last separator.
std::string ExtensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // A dot in a folder name does not count: in "C:/a.b/song" the last dot lies before the last
    // slash, so the result is empty.
    if (!dot || (slash && slash > dot) || (back && back > dot))
        return {};
    return dot;
}

} // namespace

std::array<platform::Image, kListIconCount> LoadListIcons() {
    std::array<platform::Image, kListIconCount> loaded;
    for (int i = 0; i < kListIconCount; ++i) {
        const std::string path = platform::ResourceBitmapPath(kListIconIds[i]);
        if (!path.empty())
            loaded[static_cast<size_t>(i)] = platform::LoadImageFile(path);
    }
    return loaded;
}

void SetListIcons(const std::array<platform::Image, kListIconCount>& icons) {
    IconStore() = icons;
}

const std::array<platform::Image, kListIconCount>& ListIcons() {
    return IconStore();
}

ListIcon IconForType(const std::string& key) {
    static const struct {
        const char* ext;
        ListIcon icon;
    } types[] = {{".avi", kIconVideo},    {".mid", kIconMidi},  {".wav", kIconWave},
                 {".mp3", kIconMedia},    {".mpg", kIconMedia}, {".asf", kIconMedia},
                 {".wma", kIconMedia},    {".cda", kIconCd},    {".tvs", kIconSetup},
                 {".mpl", kIconPlayList}, {".ogg", kIconMedia}, {".oga", kIconMedia},
                 {".flac", kIconMedia}};
    for (const auto& t : types)
        if (strcasecmp(key.c_str(), t.ext) == 0)
            return t.icon;
    // Keys outside the table, including an empty one, get the default icon.
    return kIconDefault;
}

uint32_t CMyListBox::QueryDropMessage() {
    static const uint32_t id = platform::RegisterWindowMessage("MyListBox.QueryDrop");
    return id;
}

uint32_t CMyListBox::DoDropMessage() {
    static const uint32_t id = platform::RegisterWindowMessage("MyListBox.DoDrop");
    return id;
}

CMyListBox::CMyListBox(int backgroundBitmapId) : edit_(this) {
    QueryDropMessage();
    DoDropMessage();
    pattern_ = platform::LoadPatternBitmap(backgroundBitmapId);
    downloadFolder_ = platform::DataFolder("Tracvel") + "/internet";
    // With an error code passed in, a folder that cannot be created does not throw, and
    // construction goes on.
    std::error_code ec;
    std::filesystem::create_directories(downloadFolder_, ec);
    // GetItemPath joins folder and name without adding a separator, so the download folder has to
    // end in one.
    downloadFolder_ += '/';
    // Every kind the decks play, the videos the video pads play, and the
    // setups the decks load.
    patterns_ = {"*.wav", "*.mp3", "*.mpg", "*.mpl", "*.snd",  "*.mov", "*.avi",
                 "*.asf", "*.wma", "*.ogg", "*.oga", "*.flac", "*.tvs"};
}

CMyListBox::~CMyListBox() {
    FreeFileEntries();
}

bool CMyListBox::CreateWithOptions(const Rect& rect, platform::Window* parent, int id,
                                   uint32_t options, uint32_t extraStyles) {
    options_ = options;
    // The shifted rectangle is kept because SetListFont moves the window back to it and
    // GetPageSize measures it.
    createRect_ = rect.offset(-3, -3);
    const uint32_t style = platform::WS_CHILD | platform::WS_VISIBLE | kClipSiblings |
                           platform::LBS_NOTIFY | platform::LBS_OWNERDRAWFIXED |
                           platform::LBS_HASSTRINGS | extraStyles;
    if (!create({}, style, createRect_, parent, id))
        return false;
    if (font_)
        setItemHeight(font_->cellHeight());
    return true;
}

void CMyListBox::SetListFont(const platform::LogFont& lf) {
    logFont_ = lf;
    font_ = std::make_unique<platform::Font>(lf);
    // Text is measured on a one-pixel image, so the font can be set before the window exists. The
    // item height follows the measured text and is at least 1, which matters because other methods
    // divide by it.
    platform::Image probe = platform::MakeImage(1, 1);
    Canvas dc(&probe);
    dc.selectFont(font_.get());
    setItemHeight(std::max(1, dc.textExtent("dummy").cy));
    SetColumnWidthFor();
    if (exists())
        moveWindow(createRect_);
}

// Splits the client width into as many columns as the widest text allows. With a client width of
// 300 and a widest text of 98, 300 / 100 gives 3 columns, each 300 / 3 + 2 = 102 wide. If not even
// one column fits, the width is the widest text plus 2. That 2 also keeps the divisor above zero
// when the list is empty.
void CMyListBox::SetColumnWidthFor() {
    if (!(style() & platform::LBS_MULTICOLUMN) || !exists())
        return;
    platform::Image probe = platform::MakeImage(1, 1);
    Canvas dc(&probe);
    if (font_)
        dc.selectFont(font_.get());
    int widest = 0;
    for (int i = 0; i < getCount(); ++i)
        widest = std::max(widest, dc.textExtent(getText(i)).cx);
    const int client = clientRect().width();
    const int columns = client / (widest + 2);
    setColumnWidth(columns > 0 ? client / columns + 2 : widest + 2);
}

void CMyListBox::SetBackColor(ColorRef c) {
    back_ = c;
    if (exists())
        invalidate();
}

void CMyListBox::SetTextColor(ColorRef c) {
    text_ = c;
    if (exists())
        invalidate();
}

void CMyListBox::SetSelectionColors(ColorRef text, ColorRef background) {
    selText_ = text;
    selBack_ = background;
    // From here on drawItem paints selected rows with these two colours instead of inverting them,
    // which is the initial mode.
    inverting_ = 0;
    if (exists())
        invalidate();
}

void CMyListBox::SetDeckColors(ColorRef deck0, ColorRef deck1) {
    deck_[0] = deck0;
    deck_[1] = deck1;
}

void CMyListBox::SetDeckEntry(int index, int deck) {
    // The mask keeps the deck number within the two-element array. An index of -1, the initial
    // value, matches no row.
    deckEntry_[deck & 1] = index;
    if (exists())
        invalidate();
}

void CMyListBox::SetTabPosition(int pixels) {
    tabPosition_ = pixels;
    if (exists())
        invalidate(false);
}

void CMyListBox::Notify() {
    // The message is posted, not sent, so the parent handles it after the current change has
    // returned.
    if (parent())
        parent()->postMessage(WM_LIST_CHANGED, static_cast<uintptr_t>(id()), 0);
}

int CMyListBox::InsertItem(int index, const std::string& text) {
    const int r = insertString(index, text);
    Notify();
    return r;
}

int CMyListBox::AddItem(const std::string& text) {
    const int r = addString(text);
    Notify();
    return r;
}

int CMyListBox::RemoveItem(int index) {
    const int r = deleteString(index);
    Notify();
    return r;
}

void CMyListBox::ResetItems() {
    resetContent();
    Notify();
}

void CMyListBox::FillItems(int count, const std::function<std::string(int)>& text) {
    resetContent();
    // Uses addString rather than AddItem so that a whole fill causes one notification instead of
    // one for each row.
    for (int i = 0; i < count; ++i)
        addString(text(i));
    Notify();
}

void CMyListBox::ScrollPage(int direction) {
    // Whole rows per page, at least 1 so that a very low window still scrolls. With a height of
    // 200 and rows of 16 a page is 12 rows; in a list of 30, paging down goes from 0 to 12 to 24
    // and then stays, since 24 + 12 is past the end.
    const int per = std::max(1, clientRect().height() / getItemHeight());
    if (direction == 2)
        setTopIndex(std::max(0, getTopIndex() - per));
    else if (direction == 1 && getTopIndex() + per < getCount())
        setTopIndex(getTopIndex() + per);
}

int CMyListBox::GetPageSize() const {
    return createRect_.height() / getItemHeight();
}

std::string CMyListBox::GetItemPath(int index) const {
    if (HasOption(kListFileEntries) && index >= 0 && index < static_cast<int>(entries_.size()))
        return entries_[static_cast<size_t>(index)]->path;
    std::string text = getText(index);
    // Only the name before the tab belongs to the path; a text without a tab stays whole.
    if (HasOption(kListTwoColumns))
        text = text.substr(0, text.find('\t'));
    return GetCurrentFolder() + text;
}

// The entry still belongs to the list: the pointer must not be deleted by the caller or used after
// FreeFileEntries.
FileEntry* CMyListBox::GetFileEntry(int index) const {
    if (!HasOption(kListFileEntries) || index < 0 || index >= static_cast<int>(entries_.size()))
        return nullptr;
    return entries_[static_cast<size_t>(index)];
}

int CMyListBox::FindText(const std::string& text) const {
    return findStringExact(text);
}

// Counts whole columns to the left of x, then rows down to y. With columns 100 wide, 10 items per
// column, rows of 16 and top index 0, the point (250, 40) gives 2 * 10 + 2 = 22. The result is not
// limited to the item count, so callers must check it.
int CMyListBox::HitTestItem(int x, int y) const {
    const int width =
        (style() & platform::LBS_MULTICOLUMN) ? getColumnWidth() : clientRect().width();
    return getTopIndex() + (x / std::max(1, width)) * itemsPerColumn() + y / getItemHeight();
}

std::string CMyListBox::GetCurrentFolder() const {
    return ftpMode_ ? downloadFolder_ : currentFolder_;
}

// The list owns these entries, and the destructor frees them through here. The strings stay in the
// list box, so rows drawn afterwards fall back to their stored text.
void CMyListBox::FreeFileEntries() {
    for (FileEntry* e : entries_)
        delete e;
    entries_.clear();
}

void CMyListBox::FillBackground(Canvas& dc, const Rect& r) const {
    if (!pattern_.isNull())
        platform::FillRectPattern(dc, r, pattern_);
    else
        dc.fillRect(r, back_);
}

std::string CMyListBox::FitColumnText(const Canvas& dc, std::string text, int width) {
    // Each pass drops one character and writes the dots over the last three: "abcdef" becomes
    // "ab...", then "a...", then "...". The size test ends the loop there and keeps size() - 3
    // from wrapping below zero.
    while (text.size() > 3 && dc.textExtent(text).cx >= width) {
        text.pop_back();
        text.replace(text.size() - 3, 3, "...");
    }
    return text;
}

void CMyListBox::DrawEntryText(Canvas& dc, const Rect& r, const std::string& text, int textStart,
                               bool selected) const {
    const size_t tab = text.find('\t');
    if (!HasOption(kListTwoColumns) || tab == std::string::npos) {
        dc.textOut(textStart, r.top, text);
        return;
    }
    // The second column starts at a fixed distance from the row's left edge, not from the text.
    // With the initial 220 and text starting at 21, the name has 199 pixels.
    const int column = r.left + tabPosition_;
    dc.selectPen({platform::PS_SOLID, 1, selected ? selText_ : text_});
    dc.moveTo(column, r.top);
    dc.lineTo(column, r.bottom);
    dc.textOut(textStart, r.top, FitColumnText(dc, text.substr(0, tab), column - textStart));
    // Bracketed rows get the dividing line but no text in the second column.
    if (!IsBracketed(text))
        dc.drawText(text.substr(tab + 1), Rect{column, r.top, r.right, r.bottom},
                    platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOPREFIX);
}

void CMyListBox::drawItem(platform::DrawItemRequest& req) {
    if (req.index < 0 || !req.dc)
        return;
    Canvas& dc = *req.dc;
    const Rect r = req.rect;
    const bool selected = (req.state & platform::ODS_SELECTED) != 0;
    if (font_)
        dc.selectFont(font_.get());

    // The display text and the type key.
    std::string text = getText(req.index);
    std::string key;
    const FileEntry* entry = GetFileEntry(req.index);
    // Paths of three characters or fewer, such as a bare drive root, keep their list text. For
    // longer ones the row is rebuilt from the entry: a play time of 200000 ms is 200 seconds and
    // shows as "03:20".
    if (entry && std::strlen(entry->path.c_str()) > 3) {
        const uint32_t seconds = entry->playTime / 1000;
        char shown[600];
        std::snprintf(shown, sizeof shown, "%s%s\t%.2u:%.2u", entry->title.c_str(),
                      ExtensionOf(entry->path.c_str()).c_str(), seconds / 60 % 100000,
                      seconds % 60);
        text = shown;
        key = ExtensionOf(entry->path.c_str());
    } else if (HasOption(kListPlayList)) {
        // In play-list mode the key comes from the song's path, because the row's text need not
        // end in an extension.
        const FileEntry* song = playList_ ? playList_->PeekEntry(req.index) : nullptr;
        key = song ? ExtensionOf(song->path.c_str()) : std::string();
    } else {
        std::string first = HasOption(kListTwoColumns) ? text.substr(0, text.find('\t')) : text;
        key = first.size() > 4 ? first.substr(first.size() - 4) : first;
    }

    int textStart = r.left;
    const bool icon = HasOption(kListIcons) && !IsBracketed(text);
    if (icon)
        textStart = r.left + r.height() + 5;
    auto drawIcon = [&] {
        if (!icon || text.size() <= 3)
            return;
        const platform::Image& picture = ListIcons()[IconForType(key)];
        if (!picture.isNull())
            platform::StretchSmooth(dc, Rect::fromSize(r.left, r.top, r.height(), r.height()),
                                    picture, Rect{0, 0, picture.width(), picture.height()});
    };
    ColorRef colour = text_;
    // Deck 1 is tested first, so a row marked for both decks takes deck 1's colour.
    if (req.index == deckEntry_[1])
        colour = deck_[1];
    else if (req.index == deckEntry_[0])
        colour = deck_[0];
    dc.setBkMode(platform::TRANSPARENT);
    auto drawPlain = [&](ColorRef c) {
        dc.setTextColor(c);
        drawIcon();
        DrawEntryText(dc, r, text, textStart, false);
    };

    if (req.action & platform::ODA_DRAWENTIRE) {
        dc.setBkColor(back_);
        FillBackground(dc, r);
        // In inverting mode a selected row is first drawn like an unselected one and then inverted
        // as a whole. With selection colours set, a selected row falls through to the block below.
        if (!selected || inverting_) {
            drawPlain(colour);
            if (selected)
                dc.invertRect(r);
            return;
        }
    }
    if (selected) {
        if (inverting_) {
            // The row is already on screen here, so inverting it is enough to show the selection.
            // Deselecting inverts it a second time, which restores the original pixels; a missed
            // or doubled call would leave the row in the wrong state.
            dc.invertRect(r);
            return;
        }
        dc.fillRect(r, selBack_);
        if (HasOption(kListFrameSelection)) {
            dc.frameRect(r.inflate(-1, -1), selText_);
            // The frame marks the selection in this mode, so the text can keep its deck colour.
            dc.setTextColor(colour);
        } else {
            dc.setTextColor(selText_);
        }
        drawIcon();
        DrawEntryText(dc, r, text, textStart, true);
        return;
    }
    if (req.action & platform::ODA_SELECT) {
        if (inverting_) {
            dc.invertRect(r);
            return;
        }
        if (HasOption(kListFrameSelection))
            dc.frameRect(r.inflate(-1, -1), back_);
        FillBackground(dc, r);
        drawPlain(colour);
    }
}

bool HandleListInput(CMyListBox& list, uint32_t msg, platform::WParam wparam,
                     platform::LParam lparam, LResult* result);

LResult CMyListBox::onMessage(uint32_t msg, platform::WParam wparam, platform::LParam lparam) {
    // A message handled there returns at once and does not reach the code below.
    if (LResult r = 0; HandleListInput(*this, msg, wparam, lparam, &r))
        return r;
    if (msg == platform::WM_ERASEBKGND) {
        FillBackground(*platform::CanvasFromParam(wparam), clientRect());
        // A nonzero result tells the system that the background is already erased.
        return 1;
    }
    if (msg == CInPlaceEdit::ReadyMessage()) {
        // The title goes to the row selected now, so the selection has to stay put while editing.
        // It is cut to 260 characters and must be read before the edit window is destroyed.
        if (playList_ && getCurSel() >= 0)
            playList_->SetEntryTitle(getCurSel(), edit_.text().substr(0, 260));
        if (edit_.exists())
            edit_.destroy();
        releaseCapture();
        setFocus();
        return 0;
    }
    if (msg == CInPlaceEdit::CancelMessage()) {
        if (edit_.exists())
            edit_.destroy();
        return 0;
    }
    return OwnerDrawListBox::onMessage(msg, wparam, lparam);
}

} // namespace studio
