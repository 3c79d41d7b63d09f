#pragma once

// The lists of a project's named ranges (template 112) and of its markers
// (131), each with the selected entry's name, delete and new; and the two
// name prompts (120 for a range, 119 for a marker) that storing a named
// range or marker asks with.

#include <cstdint>
#include <string>

#include "platform/ui/dialogs/dialog.h"

struct ListHead;
struct PlayListEntry;
struct ProjektInfo;

namespace platform {
class ListBoxControl;
}

// What the two lists share; each acts on its own list of the project and its
// own current entry. Every change applies at once.
class CEntryListDlg : public platform::Dialog {
public:
    CEntryListDlg(int templateId, platform::Window* parent);

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    ProjektInfo* m_Projekt = nullptr;

    void Fill();
    void Pick();
    void Rename();
    void Delete();
    void New();

protected:
    virtual ListHead* Entries() = 0;
    virtual PlayListEntry*& Current() = 0;
    // The entry becomes the current one and its span the marked range.
    virtual void Select(PlayListEntry* entry) = 0;
    // Stores a new entry under a name the user gives; its name, or null.
    virtual const char* Store() = 0;
    virtual void EntriesChanged() {}
    virtual void DoubleClicked() {}

    platform::ListBoxControl* List() const;
    PlayListEntry* EntryAt(int index);
    int IndexOf(const PlayListEntry* entry);
    void ShowName(const char* name);

    int selected_ = -1;
    // Set while the program itself writes the name field or the list, so
    // that their notifications do nothing.
    bool programWrite_ = false;
};

class CRangeListDlg : public CEntryListDlg {
public:
    explicit CRangeListDlg(platform::Window* parent);

protected:
    ListHead* Entries() override;
    PlayListEntry*& Current() override;
    void Select(PlayListEntry* entry) override;
    const char* Store() override;
};

class CRangeDlg131 : public CEntryListDlg {
public:
    explicit CRangeDlg131(platform::Window* parent);

protected:
    ListHead* Entries() override;
    PlayListEntry*& Current() override;
    void Select(PlayListEntry* entry) override;
    const char* Store() override;
    // The marker flags show the new names and positions.
    void EntriesChanged() override;
    // Centres the active view of the first track on the marker.
    void DoubleClicked() override;
};

// The name prompts: one field, proposed with "Secteur/Domaine" or "Curseur"
// and selected, so that typing replaces it.
class CEntryNamePrompt : public platform::Dialog {
public:
    CEntryNamePrompt(int templateId, uint32_t proposalId, int maxChars, platform::Window* parent);
    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    std::string m_Name;

private:
    int maxChars_;
};

class CRangeNameDlg : public CEntryNamePrompt {
public:
    explicit CRangeNameDlg(platform::Window* parent);
};

class CCursorNameDlg : public CEntryNamePrompt {
public:
    explicit CCursorNameDlg(platform::Window* parent);
};

// Runs the list of template 112 or 131 modally for the project.
void RunEntryListDialog(int32_t templateId, ProjektInfo* projekt);
// Runs the prompt of template 120 or 119; true with at most 29 characters
// in name (at least 30 bytes), false when cancelled.
bool RunEntryNamePrompt(int32_t templateId, char* name);
