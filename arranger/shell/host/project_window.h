#pragma once

// What a project view reaches of the project window that holds it: the
// window's border and its minimised state, and the title of a project's
// window. The frame's project window implements it (frame/project_frame.h).

struct ProjektInfo;

class ProjectWindowHost {
public:
    virtual ~ProjectWindowHost() = default;
    // The sizing-border width as the last caption paint read it.
    virtual int FrameWidth() const = 0;
    virtual bool Minimised() const = 0;
    virtual void ShowMinimised() = 0;
};

// Gives the project's document and window the title.
void SetProjectWindowTitle(ProjektInfo* projekt, const char* title);
