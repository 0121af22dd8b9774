#pragma once

namespace mb {

// Guards the making of the application object. When Qt can open no platform (no display, a
// display that does not answer, a platform plugin that fails), the program prints one line that
// says so and how to run it, and ends with exit code 1 instead of Qt's fatal message and an abort.
// Qt's own messages of that time are held back and written out once the platform is up.
class DisplayCheck {
public:
    explicit DisplayCheck(const char *programPath);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;
};

} // namespace mb
