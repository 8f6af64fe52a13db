#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olvik::lucide {
Q_NAMESPACE
QML_NAMED_ELEMENT(Lucide)

// Glyphs of the bundled Lucide icon font (family "Lucide"), by code point.
// Each name is the icon's own name in CamelCase ("key-round" is KeyRound); a
// test checks every value against the code points of the pinned package.
// QML: `Icon { glyph: Lucide.Mail }`.
enum Icon : int {
  Archive = 0xE041,
  ArrowLeft = 0xE048,
  Bell = 0xE059,
  Camera = 0xE064,
  Check = 0xE06C,
  ChevronDown = 0xE06D,
  ChevronLeft = 0xE06E,
  ChevronRight = 0xE06F,
  ChevronUp = 0xE070,
  CircleAlert = 0xE077,
  Cloud = 0xE088,
  Copy = 0xE09E,
  Ellipsis = 0xE0B6,
  Eye = 0xE0BA,
  EyeOff = 0xE0BB,
  File = 0xE0C0,
  Flag = 0xE0D1,
  Folder = 0xE0D7,
  Image = 0xE0F6,
  Monitor = 0xE11D,
  Sun = 0xE178,
  Moon = 0xE11E,
  Bot = 0xE1BB,
  HardDrive = 0xE0ED,
  ListFilter = 0xE460,
  Inbox = 0xE0F7,
  Mail = 0xE10F,
  Paperclip = 0xE12D,
  PenLine = 0xE130,
  Plus = 0xE13D,
  Search = 0xE151,
  Send = 0xE152,
  Server = 0xE153,
  Settings = 0xE154,
  Smartphone = 0xE163,
  Star = 0xE176,
  Trash2 = 0xE18E,
  TriangleAlert = 0xE193,
  Users = 0xE1A4,
  X = 0xE1B2,
  QrCode = 0xE1DF,
  ShieldAlert = 0xE1FE,
  ShieldCheck = 0xE1FF,
  Folders = 0xE33F,
  Newspaper = 0xE348,
  MailOpen = 0xE363,
  KeyRound = 0xE4A3,
  Download = 0xE0B2,
  Share = 0xE155,
  Forward = 0xE229,
  Reply = 0xE22A,
  ReplyAll = 0xE22B,
  Globe = 0xE0E8,
  CameraOff = 0xE065,
  RefreshCw = 0xE145,
};
Q_ENUM_NS(Icon)

// The text that draws `icon` in the icon font.
inline QString glyph(Icon icon) { return QString(QChar(char16_t(icon))); }

} // namespace olvik::lucide
