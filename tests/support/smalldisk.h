#pragma once

#include <QString>

// A small tmpfs of its own over `where`, where the superuser may mount one.
struct SmallDisk {
    QString path;
    bool mounted = false;
    SmallDisk(const QString& where, const char* size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

// Fills what is left of a disk with a file of its own; the bytes written, or -1.
qint64 fillDisk(const QString& path);
