#pragma once

// While it lives, the calling thread, and the threads it starts, are held to
// the files' permission bits even when the tests run as root, as an ordinary
// clerk's program is: root's capabilities that override them leave the
// thread's effective set, and come back at the end. Nothing changes for a
// user who is not root.
class OrdinaryUser {
public:
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    bool dropped = false;
    unsigned int effective = 0;
};
