/*
 * Implements the node base: the time stamp, the attribute bits, the name form and an inline name's
 * length are packed into FStamp, and the parent and image index into FLink, each part changed by a
 * compare-exchange loop that keeps the others. A name lives inline behind the node, in a fixed
 * table of shared texts, or in a map keyed by node under one lock; a replaced map text goes to the
 * retire list because readers may still hold it. On top of that come path building and splitting,
 * deletion that takes the node's totals out of its parent's, the lookup of the root and the search
 * for later siblings.
 */
#include "core/FileSystemNode.h"

#include "core/DirNode.h"
#include "core/FileNode.h"
#include "core/GnuGettext.h"
#include "core/GroupNode.h"
#include "core/RetireList.h"
#include "core/RootNode.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <typeinfo>
#include <unordered_map>
#include <vector>

// With Seconds 0 and a local offset of +3600, this gives (0 + 3600) / 86400 + 25569 = about
// 25569.042; the offset is the one in force at that moment, daylight saving included.
double TTimestamp::ToDateTime() const
{
    if (IsMissing())
        return -1.0;
    const time_t t = static_cast<time_t>(Seconds);
    struct tm local
    {
    };
    if (!localtime_r(&t, &local))
        return -1.0;
    // Days since 1899-12-30 (the Unix epoch is day 25569), in local time.
    return (static_cast<double>(Seconds) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

TTimestamp GetFileTimestamp(const std::string& path)
{
    struct statx st
    {
    };
    // Without AT_SYMLINK_NOFOLLOW a link is followed; a file system that does not report the
    // modification time leaves STATX_MTIME clear, and that also gives a missing time stamp.
    if (path.empty() ||
        statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_MTIME, &st) != 0 ||
        !(st.stx_mask & STATX_MTIME))
        return TTimestamp();
    return TTimestamp(st.stx_mtime.tv_sec);
}

// ---------------------------------------------------------------------------
// TFileSystemNode

void* TFileSystemNode::operator new(size_t Size)
{
    // CreateNamed calls AllocateNodeMemory itself for a node enlarged by its name, so this delete
    // frees both kinds of block.
    return AllocateNodeMemory(Size);
}

void TFileSystemNode::operator delete(void* Memory)
{
    FreeNodeMemory(Memory);
}

namespace {

// Names kept outside their nodes, by node. Few nodes have one (roots and
// renamed nodes), so one lock serves them all.
struct TExternalNames
{
    std::mutex Lock;
    std::unordered_map<const TFileSystemNode*, char*> Names;
};

TExternalNames& ExternalNames()
{
    static TExternalNames* names = new TExternalNames(); // outlives every node
    return *names;
}

// Texts shared by many nodes (the small-files groups' names), kept for the
// program's life. Slots are filled once, in order, under the lock.
constexpr size_t MaxSharedNames = 64;
// A null slot is free; a filled slot is never changed or freed, so a reader may keep its pointer.
std::atomic<const char*> GSharedNames[MaxSharedNames];

// The attribute bits a node keeps, in the order of their compact bits.
constexpr uint16_t CompactAttributes[] = {FILE_ATTRIBUTE_READONLY,      FILE_ATTRIBUTE_HIDDEN,
                                          FILE_ATTRIBUTE_SYSTEM,        FILE_ATTRIBUTE_DIRECTORY,
                                          FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_COMPRESSED};

// READONLY | DIRECTORY (0x11) packs to bits 0 and 3, that is 9; bits not in the table are dropped.
uint64_t PackAttributes(uint16_t Value)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < std::size(CompactAttributes); ++i)
        if (Value & CompactAttributes[i])
            bits |= uint64_t(1) << i;
    return bits;
}

uint16_t UnpackAttributes(uint64_t Bits)
{
    uint16_t value = 0;
    for (size_t i = 0; i < std::size(CompactAttributes); ++i)
        if (Bits & (uint64_t(1) << i))
            value |= CompactAttributes[i];
    return value;
}

// A malloc'd copy of Text with a closing NUL (freed with std::free).
char* MallocCopy(std::string_view Text)
{
    // A failed malloc throws rather than returning null.
    char* copy = static_cast<char*>(std::malloc(Text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    if (!Text.empty()) // an empty view may have no data pointer
        std::memcpy(copy, Text.data(), Text.size());
    copy[Text.size()] = '\0';
    return copy;
}

} // namespace

TFileSystemNode::TFileSystemNode() = default;

void TFileSystemNode::StoreBits(std::atomic<uint64_t>& Word, uint64_t Mask, uint64_t Bits,
                                std::memory_order Order)
{
    // A failed compare_exchange_weak (spurious, or because another thread changed the word)
    // reloads current, so the loop retries on the fresh value.
    uint64_t current = Word.load(std::memory_order_relaxed);
    while (!Word.compare_exchange_weak(current, (current & ~Mask) | (Bits & Mask), Order,
                                       std::memory_order_relaxed)) {
    }
}

void TFileSystemNode::SetNameForm(uint8_t Value)
{
    // Release pairs with the acquire in NameView: a reader that sees the new form also sees the
    // text stored before it.
    StoreBits(FStamp, StampNameFormMask, Value, std::memory_order_release);
}

TTimestamp TFileSystemNode::Timestamp() const
{
    // The arithmetic shift sign-extends the 41-bit seconds back to 64 bits.
    const int64_t seconds = static_cast<int64_t>(FStamp.load(std::memory_order_relaxed)) >> StampTimeShift;
    return seconds == StampTimeMissing ? TTimestamp() : TTimestamp(seconds);
}

uint64_t TFileSystemNode::PackStamp(TTimestamp ATimestamp, uint16_t AAttributes, uint8_t ANameForm)
{
    // Missing becomes -(2^40), one below the lowest clamped value, so it can never stand for a
    // real time; 2^41 seconds is stored as 2^40 - 1.
    const int64_t seconds = ATimestamp.IsMissing()
                                ? StampTimeMissing
                                : std::clamp(ATimestamp.Seconds, -StampTimeMax, StampTimeMax);
    return (static_cast<uint64_t>(seconds) << StampTimeShift) |
           (PackAttributes(AAttributes) << StampAttributeShift) | ANameForm;
}

void TFileSystemNode::SetTimestamp(TTimestamp Value)
{
    // Only the time bits of the packed word are taken; attributes and name form stay.
    StoreBits(FStamp, StampTimeMask, PackStamp(Value, 0, 0));
}

uint16_t TFileSystemNode::Attributes() const
{
    return UnpackAttributes((FStamp.load(std::memory_order_relaxed) & StampAttributeMask) >>
                            StampAttributeShift);
}

void TFileSystemNode::SetAttributes(uint16_t Value)
{
    StoreBits(FStamp, StampAttributeMask, PackAttributes(Value) << StampAttributeShift);
}

void TFileSystemNode::SetParent(TGroupNode* Value)
{
    const auto address = reinterpret_cast<uintptr_t>(Value);
    // Aborts rather than storing a truncated address that would point elsewhere.
    if (address & ~LinkParentMask) {
        std::fprintf(stderr, "Node parent address %p does not fit the node's 48 bits\n",
                     static_cast<void*>(Value));
        std::abort();
    }
    StoreBits(FLink, LinkParentMask, address);
}

int TFileSystemNode::ErrorCode() const
{
    const TGroupNode* group = AsGroupNode();
    return group ? group->FErrorCode.load(std::memory_order_relaxed) : 0;
}

TFileSystemNode::~TFileSystemNode()
{
    // Only an external name has a map entry to free; inline text goes with the node's memory and
    // shared texts are kept for good.
    if ((FStamp.load(std::memory_order_relaxed) & 3) != nfExternal)
        return;
    TExternalNames& names = ExternalNames();
    char* text = nullptr;
    {
        std::lock_guard<std::mutex> guard(names.Lock);
        const auto it = names.Names.find(this);
        if (it != names.Names.end()) {
            text = it->second;
            names.Names.erase(it);
        }
    }
    std::free(text);
}

std::string_view TFileSystemNode::NameView() const
{
    // Form and length from one read: the text was written before either.
    const uint64_t stamp = FStamp.load(std::memory_order_acquire);
    const uint8_t form = stamp & StampNameFormMask;
    switch (form & 3) {
    case nfInline:
        // A TFileNode of 32 bytes has form (4 << 2) | nfInline = 17, so its text starts 32 bytes
        // into the node.
        return std::string_view(reinterpret_cast<const char*>(this) + size_t(form >> 2) * 8,
                                (stamp & StampNameLengthMask) >> StampNameLengthShift);
    case nfShared:
        // Shared texts end with a NUL, so the view is measured up to it.
        return std::string_view(GSharedNames[form >> 2].load(std::memory_order_acquire));
    case nfExternal: {
        TExternalNames& names = ExternalNames();
        std::lock_guard<std::mutex> guard(names.Lock);
        const auto it = names.Names.find(this);
        // The view outlives the lock; the text stays valid because a replaced one is retired, not
        // freed.
        return it != names.Names.end() ? std::string_view(it->second) : std::string_view();
    }
    default:
        return {};
    }
}

void TFileSystemNode::InitNew(size_t Offset, std::string_view AName, TTimestamp ATimestamp,
                              uint16_t AAttributes)
{
    if (!AName.empty()) // an empty view may have no data pointer
        std::memcpy(reinterpret_cast<char*>(this) + Offset, AName.data(), AName.size());
    // An empty name keeps no text at all; a name placed 32 bytes in gets form 17.
    const uint8_t form =
        AName.empty() ? uint8_t(nfNone) : static_cast<uint8_t>(((Offset / 8) << 2) | nfInline);
    // A single store is enough because no other thread can reach the node yet; the release
    // publishes the copied bytes.
    FStamp.store(PackStamp(ATimestamp, AAttributes, form) | (uint64_t(AName.size()) << StampNameLengthShift),
                 std::memory_order_release);
}

bool TFileSystemNode::SetSharedName(std::string_view Value)
{
    // Serialises filling of the slots; readers do not take this lock and load the slots with
    // acquire.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    size_t index = 0;
    // Stops at the first slot holding the same text or at the first free one, so each text is
    // stored once; a full table with no match leaves the name as it was.
    for (; index < MaxSharedNames; ++index) {
        const char* text = GSharedNames[index].load(std::memory_order_relaxed);
        if (!text) {
            GSharedNames[index].store(MallocCopy(Value), std::memory_order_release);
            break;
        }
        if (Value == text)
            break;
    }
    if (index == MaxSharedNames)
        return false;
    // Drops an external name first, so no map entry is left for the shared form.
    SetName({});
    SetNameForm(static_cast<uint8_t>((index << 2) | nfShared));
    return true;
}

void TFileSystemNode::SetName(std::string_view Value)
{
    // Names never hold a NUL byte; cut there so the stored text reads back.
    Value = Value.substr(0, std::min(Value.size(), Value.find('\0')));
    // Skips the allocation and the retirement when nothing changes.
    if (NameView() == Value)
        return;
    // Allocated before locking, so the lock is held only for the map update.
    char* fresh = Value.empty() ? nullptr : MallocCopy(Value);
    TExternalNames& names = ExternalNames();
    char* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(names.Lock);
        if (fresh) {
            // A new entry starts null, so old stays null when the node had no external text.
            char*& slot = names.Names[this];
            old = slot;
            slot = fresh;
            // The form is set under the lock after the map holds the text, so a reader that sees
            // nfExternal and then locks finds the entry.
            SetNameForm(nfExternal);
        } else {
            // A reader that saw nfExternal just before this finds no entry and reads an empty
            // name.
            SetNameForm(nfNone);
            const auto it = names.Names.find(this);
            if (it != names.Names.end()) {
                old = it->second;
                names.Names.erase(it);
            }
        }
    }
    // Another thread may be reading the old text right now.
    if (old)
        RetiredNodes().RetireMemory(old, &std::free);
}

int64_t TFileSystemNode::GetSize() const
{
    return FSize.load(std::memory_order_relaxed);
}

void TFileSystemNode::IncSize(int64_t Value)
{
    int64_t current = FSize.load(std::memory_order_relaxed);
    while (!FSize.compare_exchange_weak(current, CheckedAdd(current, Value), std::memory_order_relaxed)) {
    }
}

void TFileSystemNode::SetErrorCode(int Value)
{
    if (TGroupNode* group = AsGroupNode())
        group->FErrorCode.store(static_cast<int16_t>(Value >= -32768 && Value <= 32767 ? Value : 1),
                                std::memory_order_relaxed);
}

void TFileSystemNode::SetImageIndex(int Value)
{
    // Out of the 16-bit range means "not looked up" rather than a wrapped index.
    const int16_t index = static_cast<int16_t>(Value >= -32768 && Value <= 32767 ? Value : -1);
    // The cast through int64_t sign-extends, so -1 fills all 16 high bits; the mask leaves the
    // parent's address alone.
    StoreBits(FLink, ~LinkParentMask, static_cast<uint64_t>(static_cast<int64_t>(index)) << LinkImageShift);
}

std::string TFileSystemNode::GetFullPathName() const
{
    // Collected from the node up to the top, then joined in reverse.
    std::vector<std::string_view> parts{NameView()};
    for (const TGroupNode* p = Parent(); p; p = p->Parent()) {
        const TFileType type = p->FileType();
        // The fixed-drives root contributes nothing to a path, and a small-files group is no
        // folder on disk.
        if (type == fstComputer)
            break;
        if (type == fstFileGroup)
            continue;
        parts.push_back(p->NameView());
    }
    size_t length = 0;
    // One extra byte per part leaves room for the separators.
    for (std::string_view part : parts)
        length += part.size() + 1;
    std::string path;
    path.reserve(length);
    path.append(parts.back());
    // Joining never doubles a separator ("/" + "usr" is "/usr").
    for (size_t i = parts.size() - 1; i-- > 0;)
        AppendPathComponent(path, parts[i]);
    return path;
}

void TFileSystemNode::SetFullPathName(const std::string& Value)
{
    std::string_view path = Value;
    // "/usr/lib/" becomes "/usr/lib" and then "lib"; "/" is left whole, since it keeps its only
    // slash.
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos && !(slash == 0 && path.size() == 1))
        path.remove_prefix(slash + 1);
    SetName(path);
}

void TFileSystemNode::DoClear(bool AKeepName, bool)
{
    if (!AKeepName)
        SetName({});
    FSize.store(0, std::memory_order_relaxed);
    SetAttributes(0);
    SetImageIndex(-1);
}

void TFileSystemNode::CopyFieldsTo(TFileSystemNode* Target) const
{
    // Parent and image index share one word, time stamp and attributes
    // another; the target's name (form and length) stays its own.
    Target->FLink.store(FLink.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Target->FSize.store(FSize.load(std::memory_order_relaxed), std::memory_order_relaxed);
    StoreBits(Target->FStamp, StampTimeMask | StampAttributeMask, FStamp.load(std::memory_order_relaxed));
    // Goes through the setter because only a group node keeps an error code.
    Target->SetErrorCode(ErrorCode());
}

TFileSystemNode* TFileSystemNode::Clone() const
{
    return CloneAs<TFileNode>();
}

QString TFileSystemNode::GetDisplayName() const
{
    const std::string_view name = NameView();
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

void TFileSystemNode::Delete()
{
    TGroupNode* parent = Parent();
    if (!parent)
        return;
    // A settled node's totals leave a scanning parent's running totals; a
    // folder that keeps its own is not in them.
    const TGroupNode* group = AsGroupNode();
    const bool settled = group == nullptr || !group->KeepsRunningTotals();
    // Read before the removal, since RemoveChildNode leaves this node gone.
    const int64_t size = group != nullptr ? group->StoredSize() : GetSize();
    const int32_t count = group != nullptr ? group->StoredFileCount() : 1;
    parent->RemoveChildNode(this);
    if (settled)
        parent->AdjustRunningTotals(-size, -count);
    // A group whose last file went goes too: an empty group row means nothing.
    if (parent->FileType() == fstFileGroup && !parent->HasChildren() && parent->Parent()) {
        // The group's own Delete recalculates from its parent up, so there is nothing left to
        // recalculate here.
        parent->Delete();
        return;
    }
    parent->RecalcSizeAndFileCountUpToRoot();
}

TRootNode* TFileSystemNode::GetRootNode() const
{
    const TFileSystemNode* top = this;
    while (top->Parent())
        top = top->Parent();
    if (auto* root = dynamic_cast<const TRootNode*>(top))
        return const_cast<TRootNode*>(root);
    const char* mangled = typeid(*top).name();
    int status = 0;
    // The demangled class name makes the message readable; the mangled one is used when demangling
    // fails.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString className = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    throw Exception(_("The root element has an invalid type: %s").replace(QStringLiteral("%s"), className));
}

TFileSystemNode*
TFileSystemNode::GetNextSiblingType(const std::function<bool(const TFileSystemNode*)>& IsOfClass) const
{
    TGroupNode* parent = Parent();
    if (!parent || !parent->HasChildren())
        return nullptr;
    // The catch releases the parent's lock when IsOfClass or the list throws.
    TMemNodeList& list = parent->LockChildren();
    TFileSystemNode* result = nullptr;
    try {
        // A node not found in its parent's list (-1) yields no sibling.
        const int index = list.IndexOf(this);
        if (index >= 0)
            for (int i = index + 1; i < list.Count() && !result; ++i)
                if (IsOfClass(list.Items(i)))
                    result = list.Items(i);
    } catch (...) {
        parent->UnlockChildren();
        throw;
    }
    parent->UnlockChildren();
    return result;
}

bool TFileSystemNode::HasNextSibling() const
{
    return GetNextSiblingType([](const TFileSystemNode*) { return true; }) != nullptr;
}
