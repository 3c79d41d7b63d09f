#pragma once

#include <QApplication>

// One application object for the tests of a program, made on first use.
inline void EnsureTestApp() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}
