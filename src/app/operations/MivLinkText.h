#pragma once

#include <QString>

// The texts of the links a copy makes: whether a stored text keeps to the
// destination, and the way from a link's folder to an item of the copied
// tree.
class MivLinkText
{
public:
    MivLinkText() = delete;

    // Whether the text, read in a folder depth levels below the destination,
    // leads to a place inside it. It may climb at most depth levels, and
    // only before it descends: once it names a folder, that may be a link
    // (one made by the copy, or one that was there), and ".." after it
    // climbs from wherever that leads. Absolute texts, empty ones, texts
    // holding NUL (the system would cut them there) and texts longer than a
    // link may hold lead out.
    static bool staysInside(const QString& text, int depth);

    // The relative way from the folder to the target when the target is the
    // root or inside it; null otherwise (or without a folder). All three
    // are absolute paths of one kind.
    static QString relativeInside(const QString& folder, const QString& target, const QString& root);
};
