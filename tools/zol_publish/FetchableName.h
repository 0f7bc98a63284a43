#pragma once

#include <QString>

// Why the portal could not fetch a file or folder of this name, or an empty
// text when it can. The portal joins the server's address and the path as text
// and parses the result as a URL, so "#" and "?" would end the path there and
// "%" would start an escape: the server would be asked for another name.
QString UnfetchableReason(const QString &path);

// The characters that UnfetchableReason refuses, for messages and help texts.
QString UnfetchableCharacters();
