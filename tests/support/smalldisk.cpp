/*
 * Covers a folder with a size-limited tmpfs for an object's lifetime, and fills a disk by writing
 * blocks until one fails.
 */
#include "smalldisk.h"

#include <QFile>
#include <sys/mount.h>

SmallDisk::SmallDisk(const QString& where, const char* size) : path(where)
{
    const QByteArray options = QByteArray("size=") + size;
    mounted = mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted)
        umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

qint64 fillDisk(const QString& path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray block(4096, 'x');
    qint64 written = 0;
    // QFile buffers its writes, so the flush is what meets a full disk.
    while (filler.write(block) == block.size() && filler.flush())
        written += block.size();
    return written;
}
