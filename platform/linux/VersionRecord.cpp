// SPDX-License-Identifier: GPL-2.0-or-later
// The version record as an ELF note: section ".note.qor.version" holding one note with the
// owner name "QorVer", type 0x514f5256 and the version text, zero padded, as descriptor.
// The section headers are read to find the section; 32- and 64-bit files of this machine's
// byte order are understood.

#include "platform/VersionRecord.h"

#include <QFile>

#include <cstring>
#include <elf.h>
#include <limits>

namespace qor::platform {

namespace {

constexpr char SectionName[] = ".note.qor.version";
// sizeof NoteName is 7, including the terminating zero. That is the namesz a note stores, and it
// is what FindNoteInSection compares.
constexpr char NoteName[] = "QorVer";
constexpr quint32 NoteType = 0x514f5256u;

// Only files in this machine's byte order are accepted, so header fields can be copied into the
// native structs without swapping bytes.
constexpr unsigned char NativeData =
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    ELFDATA2LSB;
#else
    ELFDATA2MSB;
#endif

struct Location {
    qint64 offset = 0;   // file offset of the descriptor
    quint32 size = 0;    // descriptor size
};

// Checking size against fileSize - offset, after offset <= fileSize, cannot wrap around the way
// offset + size could. The int limit keeps the size within what QByteArray holds. Example: offset
// 100 and size 50 on a 120-byte file fails, since 50 > 20.
bool ReadAt(QFile &f, quint64 offset, quint64 size, QByteArray &out)
{
    const quint64 fileSize = quint64(f.size());
    if (offset > fileSize || size > fileSize - offset || size > quint64(std::numeric_limits<int>::max()))
        return false;
    if (!f.seek(qint64(offset)))
        return false;
    out = f.read(qint64(size));
    return quint64(out.size()) == size;
}

template <typename T>
bool ReadStruct(QFile &f, quint64 offset, T &out)
{
    QByteArray b;
    if (!ReadAt(f, offset, sizeof(T), b))
        return false;
    // memcpy instead of a cast, because the byte array's data need not be aligned for T.
    std::memcpy(&out, b.constData(), sizeof(T));
    return true;
}

// a must be a power of two: AlignUp(7, 4) = 8, and AlignUp(8, 4) = 8.
quint64 AlignUp(quint64 v, quint64 a) { return (v + a - 1) & ~(a - 1); }

// Finds our note among the notes of one section's contents.
bool FindNoteInSection(const QByteArray &data, quint64 sectionOffset, quint64 align, Location &loc)
{
    const quint64 size = quint64(data.size());
    quint64 pos = 0;
    // Each note starts with three 32-bit words: namesz, descsz and type. The search stops when
    // fewer than 12 bytes are left.
    while (pos + 12 <= size) {
        quint32 hdr[3];
        std::memcpy(hdr, data.constData() + pos, sizeof hdr);
        const quint64 namesz = hdr[0], descsz = hdr[1];
        const quint64 nameAt = pos + 12;
        // The name is padded to the alignment. For example, namesz 7 with alignment 4 puts the
        // name at pos + 12 and the descriptor at pos + 20.
        const quint64 descAt = nameAt + AlignUp(namesz, align);
        // A note that runs past the end of the section ends the search, since no later offset can
        // be trusted.
        if (descAt > size || descsz > size - descAt)
            return false;
        // descsz > 0 so the record has room for at least the terminating zero that
        // WriteVersionRecord keeps after the text.
        if (hdr[2] == NoteType && namesz == sizeof NoteName
            && std::memcmp(data.constData() + nameAt, NoteName, sizeof NoteName) == 0 && descsz > 0) {
            // The stored offset is a file offset, section offset plus position in the section, so
            // the record can be read and written in place.
            loc.offset = qint64(sectionOffset + descAt);
            loc.size = quint32(descsz);
            return true;
        }
        pos = descAt + AlignUp(descsz, align);
    }
    return false;
}

template <typename Ehdr, typename Shdr>
bool FindRecord(QFile &f, Location &loc)
{
    Ehdr eh;
    if (!ReadStruct(f, 0, eh))
        return false;
    // Entries are stepped by e_shentsize, which may be larger than Shdr but never smaller.
    if (eh.e_shoff == 0 || eh.e_shentsize < sizeof(Shdr))
        return false;
    quint64 shnum = eh.e_shnum;
    quint64 shstrndx = eh.e_shstrndx;
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
        // Extended numbering: the real values sit in the first section header.
        Shdr first;
        if (!ReadStruct(f, eh.e_shoff, first))
            return false;
        if (shnum == 0)
            shnum = first.sh_size;
        if (shstrndx == SHN_XINDEX)
            shstrndx = first.sh_link;
    }
    // Capping the header count at 2^20 and checking the string-table index bounds the table read
    // below. It also keeps shnum * e_shentsize far from overflowing.
    if (shnum == 0 || shnum > (1u << 20) || shstrndx >= shnum)
        return false;
    QByteArray table;
    if (!ReadAt(f, eh.e_shoff, shnum * eh.e_shentsize, table))
        return false;
    auto header = [&](quint64 i) {
        Shdr sh;
        std::memcpy(&sh, table.constData() + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    const Shdr strHdr = header(shstrndx);
    // A NOBITS section has no bytes in the file. The name table is capped at 16 MiB.
    if (strHdr.sh_type == SHT_NOBITS || strHdr.sh_size > (16u << 20))
        return false;
    QByteArray names;
    if (!ReadAt(f, strHdr.sh_offset, strHdr.sh_size, names))
        return false;
    // Index 0 is the reserved null section.
    for (quint64 i = 1; i < shnum; ++i) {
        const Shdr sh = header(i);
        if (sh.sh_name >= quint64(names.size()) || sh.sh_type == SHT_NOBITS)
            continue;
        const char *name = names.constData() + sh.sh_name;
        const size_t maxLen = size_t(quint64(names.size()) - sh.sh_name);
        // strnlen == maxLen means the name has no terminator before the end of the table. strcmp
        // would read past the data, so the entry is skipped.
        if (strnlen(name, maxLen) == maxLen || std::strcmp(name, SectionName) != 0)
            continue;
        if (sh.sh_size > (1u << 20))
            continue;
        QByteArray data;
        if (!ReadAt(f, sh.sh_offset, sh.sh_size, data))
            continue;
        // Sections aligned to 8 use 8-byte note padding; all others use 4.
        if (FindNoteInSection(data, sh.sh_offset, sh.sh_addralign == 8 ? 8 : 4, loc))
            return true;
    }
    return false;
}

// Rejects anything that is not ELF, files of the other byte order and unknown classes before any
// header struct is read.
bool Locate(QFile &f, Location &loc)
{
    QByteArray ident;
    if (!ReadAt(f, 0, EI_NIDENT, ident) || std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0)
        return false;
    if (quint8(ident[EI_DATA]) != NativeData)
        return false;
    switch (quint8(ident[EI_CLASS])) {
    case ELFCLASS64: return FindRecord<Elf64_Ehdr, Elf64_Shdr>(f, loc);
    case ELFCLASS32: return FindRecord<Elf32_Ehdr, Elf32_Shdr>(f, loc);
    default: return false;
    }
}

} // namespace

// An empty result stands both for a file without a record and for an empty version text.
QString ReadVersionRecord(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    Location loc;
    if (!Locate(f, loc))
        return {};
    QByteArray desc;
    if (!ReadAt(f, quint64(loc.offset), loc.size, desc))
        return {};
    // The descriptor is zero padded, so the text ends at the first zero. Without any zero, the
    // whole descriptor is the text.
    const int end = desc.indexOf('\0');
    if (end >= 0)
        desc.truncate(end);
    return QString::fromUtf8(desc);
}

bool WriteVersionRecord(const QString &file, const QString &version, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(file);
    // ExistingOnly: a missing file fails instead of being created.
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return fail(QStringLiteral("cannot open %1 for writing: %2").arg(file, f.errorString()));
    Location loc;
    if (!Locate(f, loc))
        return fail(QStringLiteral("%1 has no version record").arg(file));
    const QByteArray text = version.toUtf8();
    // The text may not contain a zero, and it must leave at least one zero byte after it, or a
    // reader would cut it short. For example, a 32-byte descriptor takes at most 31 bytes of text.
    if (text.contains('\0') || quint64(text.size()) >= loc.size)
        return fail(QStringLiteral("version text too long (at most %1 bytes)").arg(loc.size - 1));
    // The whole descriptor is rewritten, zero filled, so a shorter version leaves no tail of the
    // old one.
    QByteArray desc(int(loc.size), '\0');
    std::memcpy(desc.data(), text.constData(), size_t(text.size()));
    if (!f.seek(loc.offset) || f.write(desc) != desc.size() || !f.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(file, f.errorString()));
    return true;
}

} // namespace qor::platform
