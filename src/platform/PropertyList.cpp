#include "platform/PropertyList.h"

#include "platform/PlistNodeReader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace plat {

namespace {

// A big-endian unsigned number of `size` bytes at `offset`; nullopt past the end.
std::optional<quint64> readUnsigned(const QByteArray& data, quint64 offset, quint64 size)
{
    if (size == 0 || size > 8 || offset > quint64(data.size()) || size > quint64(data.size()) - offset)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i)
        value = value << 8 | quint8(data.at(qsizetype(offset + i)));
    return value;
}

// The trailer of a binary list, checked so far that its offset table lies
// inside the data.
struct BinaryTrailer
{
    quint64 offsetSize = 0;
    quint64 refSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
};

std::optional<BinaryTrailer> binaryTrailer(const QByteArray& data)
{
    constexpr quint64 kTrailerSize = 32;
    const quint64 size = quint64(data.size());
    if (size < 8 + kTrailerSize)
        return std::nullopt;
    const quint64 trailer = size - kTrailerSize;
    const auto offsetSize = readUnsigned(data, trailer + 6, 1);
    const auto refSize = readUnsigned(data, trailer + 7, 1);
    const auto objectCount = readUnsigned(data, trailer + 8, 8);
    const auto topObject = readUnsigned(data, trailer + 16, 8);
    const auto tableOffset = readUnsigned(data, trailer + 24, 8);
    if (!offsetSize || !refSize || !objectCount || !topObject || !tableOffset || *offsetSize < 1 || *offsetSize > 8
        || *tableOffset > size || *objectCount > (size - *tableOffset) / *offsetSize)
        return std::nullopt;
    return BinaryTrailer{*offsetSize, *refSize, *objectCount, *topObject, *tableOffset};
}

// An object's marker and its count (the low nibble, or the integer after the
// marker when that is 0xF), with where its contents start.
struct BinaryObject
{
    quint64 kind = 0;
    quint64 count = 0;
    quint64 contents = 0;
};

std::optional<BinaryObject> binaryObject(const QByteArray& data, const BinaryTrailer& trailer, quint64 index)
{
    const auto offset = readUnsigned(data, trailer.tableOffset + index * trailer.offsetSize, trailer.offsetSize);
    const auto marker = offset ? readUnsigned(data, *offset, 1) : std::nullopt;
    if (!marker)
        return std::nullopt;
    BinaryObject object{*marker >> 4, *marker & 0xF, *offset + 1};
    if (object.count == 0xF) {
        const auto intMarker = readUnsigned(data, object.contents, 1);
        if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0xF) > 3)
            return std::nullopt;
        const quint64 intSize = quint64(1) << (*intMarker & 0xF);
        const auto length = readUnsigned(data, object.contents + 1, intSize);
        if (!length)
            return std::nullopt;
        object.count = *length;
        object.contents += 1 + intSize;
    }
    return object;
}

// Binary lists: every string object is looked at (keys are string objects).
bool binaryMayHoldNulText(const QByteArray& data)
{
    const auto trailer = binaryTrailer(data);
    if (!trailer)
        return true;
    const quint64 size = quint64(data.size());
    for (quint64 i = 0; i < trailer->objectCount; ++i) {
        const auto object = binaryObject(data, *trailer, i);
        if (!object)
            return true;
        if (object->kind != 0x5 && object->kind != 0x6)
            continue;
        const quint64 unit = object->kind == 0x5 ? 1 : 2;
        if (object->contents > size || object->count > (size - object->contents) / unit)
            return true;
        for (quint64 c = 0; c < object->count; ++c) {
            if (*readUnsigned(data, object->contents + c * unit, unit) == 0)
                return true;
        }
    }
    return false;
}

// A binary list names its objects by reference, so a few hundred bytes can
// describe a tree of 2^30 nodes (each container holding two references to
// the next) or a chain deep enough to overflow the stack, and the library
// builds every node of the tree recursively. The tree the references
// describe is measured here first, each object once: deeper than kMaxDepth,
// larger than kMaxNodes or with a cycle, it is refused.
bool binaryTreeIsBounded(const QByteArray& data)
{
    const auto trailer = binaryTrailer(data);
    if (!trailer || trailer->topObject >= trailer->objectCount || trailer->refSize < 1 || trailer->refSize > 8)
        return false;
    const quint64 size = quint64(data.size());
    // The references of a container: arrays and sets one per element,
    // dictionaries one per key and one per value.
    struct Frame
    {
        quint64 object;
        quint64 refs;
        quint64 count;
        quint64 next;
        quint64 nodes;
    };
    enum : quint8 { Unseen, Open, Measured };
    std::vector<quint8> state(size_t(trailer->objectCount), Unseen);
    std::vector<quint64> nodes(size_t(trailer->objectCount), 0);
    std::vector<Frame> stack;
    stack.reserve(PropertyList::kMaxDepth + 1);
    const auto open = [&](quint64 index) {
        const auto object = binaryObject(data, *trailer, index);
        if (!object)
            return false;
        quint64 count = 0;
        if (object->kind == 0xA || object->kind == 0xB || object->kind == 0xC)
            count = object->count;
        else if (object->kind == 0xD && object->count <= std::numeric_limits<quint64>::max() / 2)
            count = object->count * 2;
        else if (object->kind == 0xD)
            return false;
        if (count && (object->contents > size || count > (size - object->contents) / trailer->refSize))
            return false;
        state[size_t(index)] = Open;
        stack.push_back(Frame{index, object->contents, count, 0, 1});
        return true;
    };
    if (!open(trailer->topObject))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.count) {
            const quint64 measured = frame.nodes;
            state[size_t(frame.object)] = Measured;
            nodes[size_t(frame.object)] = measured;
            stack.pop_back();
            if (!stack.empty() && (stack.back().nodes += measured) > PropertyList::kMaxNodes)
                return false;
            continue;
        }
        const auto child = readUnsigned(data, frame.refs + frame.next * trailer->refSize, trailer->refSize);
        ++frame.next;
        if (!child || *child >= trailer->objectCount || state[size_t(*child)] == Open)
            return false;
        if (state[size_t(*child)] == Measured) {
            if ((frame.nodes += nodes[size_t(*child)]) > PropertyList::kMaxNodes)
                return false;
            continue;
        }
        // The child's depth is the number of its ancestors.
        if (stack.size() > size_t(PropertyList::kMaxDepth) || !open(*child))
            return false;
    }
    return nodes[size_t(trailer->topObject)] <= PropertyList::kMaxNodes;
}

// XML lists: a raw NUL, or a character reference to U+0000.
bool xmlMayHoldNulText(const QByteArray& data)
{
    if (data.contains('\0'))
        return true;
    for (qsizetype at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
        qsizetype i = at + 2;
        const bool hex = i < data.size() && (data.at(i) == 'x' || data.at(i) == 'X');
        if (hex)
            ++i;
        bool nonZeroDigit = false;
        bool anyDigit = false;
        for (; i < data.size() && (hex ? isxdigit(quint8(data.at(i))) : isdigit(quint8(data.at(i)))); ++i) {
            anyDigit = true;
            nonZeroDigit = nonZeroDigit || data.at(i) != '0';
        }
        if (anyDigit && !nonZeroDigit)
            return true;
    }
    return false;
}

} // namespace

bool PropertyList::mayHoldNulText(const QByteArray& data)
{
    if (plist_is_binary(data.constData(), uint32_t(qMin<qsizetype>(data.size(), UINT32_MAX))))
        return binaryMayHoldNulText(data);
    return xmlMayHoldNulText(data);
}

std::optional<QVariant> PropertyList::fromData(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > qsizetype(UINT32_MAX) || mayHoldNulText(data))
        return std::nullopt;
    plist_t raw = nullptr;
    if (plist_is_binary(data.constData(), uint32_t(data.size()))) {
        if (!binaryTreeIsBounded(data))
            return std::nullopt;
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    } else {
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    }
    if (!raw)
        return std::nullopt;
    const PlistPtr root(raw);
    // A UID reads as its number, a bare key as its text.
    PlistNodeReader reader(kMaxDepth, PlistNodeReader::Extras::Read);
    return reader.read(raw, 0);
}

} // namespace plat
