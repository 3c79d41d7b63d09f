#pragma once

// The arranger's document: one framework document tied to one project, and
// the operations on whole projects that the document's commands and the
// loaders use (closing, activating, renaming with the project's files,
// mono and stereo conversion, command availability).

#include <cstdint>

#include "platform/ui/core/documents/document.h"
#include "platform/ui/core/documents/document_template.h"

struct ProjektInfo;
struct SampleInfo;
struct NewProjektParams;

// The creation record of the next new document; whoever asks the framework
// for a new document fills it first.
extern NewProjektParams* GlobalNewProjekt;
// The project made by the last OnNewDocument, null when it failed.
extern ProjektInfo* LastNewProjekt;
// The project of the active document window.
extern ProjektInfo* CurrentProjekt;

class CQav4Doc : public platform::Document {
public:
    CQav4Doc() = default;
    // Saves a disk project, stops playback and deletes the project.
    ~CQav4Doc() override;

    bool onNewDocument() override;
    // Opens the file's project in its own window (the recent-file list gets
    // the path) and refuses always, so the framework drops this document.
    bool onOpenDocument(const char* path) override;
    bool onSaveDocument(const char* path) override;
    bool canCloseFrame(platform::FrameWindow* frame) override;
    // The document's command map (arranger/model/commands).
    bool onCommand(int id) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    // Whether a handler that acts takes the id for this document's project.
    bool HandlesCommand(int id) const;

    ProjektInfo* m_Projekt = nullptr;
    platform::FrameWindow* m_FrameWnd = nullptr;
};

// The arranger's template: hands a document its frame before the document
// is initialised and opens that frame minimised when the creation record's
// window flag is 0.
class CQavMultiDocTemplate : public platform::DocumentTemplate {
public:
    CQavMultiDocTemplate(int resourceId, platform::FrameFactory* frames);

protected:
    void onFrameCreated(platform::Document& document, platform::FrameWindow* frame) override;
    platform::FrameShow initialShow(platform::Document& document) override;
};

// The template new documents are made with (CWinApp::OnFileNew).
void SetDocumentTemplate(CQavMultiDocTemplate* docTemplate);
// Publishes the record, asks the template for a new document and returns
// the project made, clearing both globals again.
ProjektInfo* NewDocumentFromRecord(NewProjektParams* record);

// Gives a project made without a document (a file opened as a sample
// project) its document and window; the document then owns it.
ProjektInfo* ShowInOwnWindow(ProjektInfo* projekt);

void CloseProjekt(ProjektInfo* projekt);
void ActivateProjectWindow(ProjektInfo* projekt);
// Shows the project's window normally and raises it.
void ShowProjectWindow(ProjektInfo* projekt);
void CloseSampleProjects();
// Closes the sample projects no window shows, except the current one: what
// an arrangement's edit or close leaves unused, never a sample window the
// user opened.
void CloseHiddenSampleProjects();
int CloseAllProjects();
// Whether an open project holds changes that closing it would ask about.
bool AnyProjectUnsaved();

[[nodiscard]] int RenameTrackFile(ProjektInfo* projekt, SampleInfo* track, int32_t n,
                                  const char* newName, int which);
[[nodiscard]] int RenameTrackFileFor(SampleInfo* track, int32_t n, const char* newPath, int which,
                                     int32_t trackCount);
[[nodiscard]] int RenameProjekt(ProjektInfo* projekt, const char* newName);
[[nodiscard]] int RenameProjektFiles(ProjektInfo* projekt, const char* newPath);
[[nodiscard]] int RenameProjektAs(ProjektInfo* projekt, const char* newPath, int digit);
[[nodiscard]] int RenameNumberedProjekt(ProjektInfo* projekt, ProjektInfo* arrangement,
                                        const char* newPath);
void RenameNewArrangementSamples(ProjektInfo* arrangement, const char* newPath);

int MixChannelsToMono(ProjektInfo* projekt);
int MakeStereo(ProjektInfo* projekt);
void ToMonoCommand(ProjektInfo* projekt);
void ToStereoCommand(ProjektInfo* projekt);
void SamplesInUseMessage();

int CheckPhysicalEditable(ProjektInfo* projekt);
int CheckWritable(ProjektInfo* projekt);
void EnableForPhysicalEdit(ProjektInfo* projekt, platform::CmdUI& ui);
void EnableUnlessLockedHd(ProjektInfo* projekt, platform::CmdUI& ui);
void EnableForPhysicalWithData(ProjektInfo* projekt, platform::CmdUI& ui);
void EnableForSelectedKind(ProjektInfo* projekt, platform::CmdUI& ui, int mode);
