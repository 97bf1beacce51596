#pragma once
// PC keyboard scan codes (set 1), the key numbers of the input record: the platform layer
// reports keys by them, and the GUI, the hot keys and the input mapping name keys by them.
// A key sent with the E0 prefix has 0x80 added to its code (keypad Enter is 0x9C). Every code
// is below KR_INPUT_KEY_COUNT.

namespace scan_code {

constexpr int kEscape = 0x01;
constexpr int k1 = 0x02;
constexpr int k2 = 0x03;
constexpr int k3 = 0x04;
constexpr int k4 = 0x05;
constexpr int k5 = 0x06;
constexpr int k6 = 0x07;
constexpr int k7 = 0x08;
constexpr int k8 = 0x09;
constexpr int k9 = 0x0A;
constexpr int k0 = 0x0B;
constexpr int kMinus = 0x0C;
constexpr int kEquals = 0x0D;
constexpr int kBackspace = 0x0E;
constexpr int kTab = 0x0F;
constexpr int kQ = 0x10;
constexpr int kW = 0x11;
constexpr int kE = 0x12;
constexpr int kR = 0x13;
constexpr int kT = 0x14;
constexpr int kY = 0x15;
constexpr int kU = 0x16;
constexpr int kI = 0x17;
constexpr int kO = 0x18;
constexpr int kP = 0x19;
constexpr int kLeftBracket = 0x1A;
constexpr int kRightBracket = 0x1B;
constexpr int kEnter = 0x1C;
constexpr int kLeftControl = 0x1D;
constexpr int kA = 0x1E;
constexpr int kS = 0x1F;
constexpr int kD = 0x20;
constexpr int kF = 0x21;
constexpr int kG = 0x22;
constexpr int kH = 0x23;
constexpr int kJ = 0x24;
constexpr int kK = 0x25;
constexpr int kL = 0x26;
constexpr int kSemicolon = 0x27;
constexpr int kApostrophe = 0x28;
constexpr int kGrave = 0x29;
constexpr int kLeftShift = 0x2A;
constexpr int kBackslash = 0x2B;
constexpr int kZ = 0x2C;
constexpr int kX = 0x2D;
constexpr int kC = 0x2E;
constexpr int kV = 0x2F;
constexpr int kB = 0x30;
constexpr int kN = 0x31;
constexpr int kM = 0x32;
constexpr int kComma = 0x33;
constexpr int kPeriod = 0x34;
constexpr int kSlash = 0x35;
constexpr int kRightShift = 0x36;
constexpr int kKeypadMultiply = 0x37;
constexpr int kLeftAlt = 0x38;
constexpr int kSpace = 0x39;
constexpr int kCapsLock = 0x3A;
constexpr int kF1 = 0x3B;
constexpr int kF2 = 0x3C;
constexpr int kF3 = 0x3D;
constexpr int kF4 = 0x3E;
constexpr int kF5 = 0x3F;
constexpr int kF6 = 0x40;
constexpr int kF7 = 0x41;
constexpr int kF8 = 0x42;
constexpr int kF9 = 0x43;
constexpr int kF10 = 0x44;
constexpr int kNumLock = 0x45;
constexpr int kScrollLock = 0x46;
constexpr int kKeypad7 = 0x47;
constexpr int kKeypad8 = 0x48;
constexpr int kKeypad9 = 0x49;
constexpr int kKeypadMinus = 0x4A;
constexpr int kKeypad4 = 0x4B;
constexpr int kKeypad5 = 0x4C;
constexpr int kKeypad6 = 0x4D;
constexpr int kKeypadPlus = 0x4E;
constexpr int kKeypad1 = 0x4F;
constexpr int kKeypad2 = 0x50;
constexpr int kKeypad3 = 0x51;
constexpr int kKeypad0 = 0x52;
constexpr int kKeypadPeriod = 0x53;
constexpr int kF11 = 0x57;
constexpr int kF12 = 0x58;

// Keys sent with the E0 prefix.
constexpr int kKeypadEnter = 0x9C;
constexpr int kRightControl = 0x9D;
constexpr int kKeypadDivide = 0xB5;
constexpr int kRightAlt = 0xB8;
constexpr int kHome = 0xC7;
constexpr int kUp = 0xC8;
constexpr int kPageUp = 0xC9;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kEnd = 0xCF;
constexpr int kDown = 0xD0;
constexpr int kPageDown = 0xD1;
constexpr int kInsert = 0xD2;
constexpr int kDelete = 0xD3;
constexpr int kLeftWindows = 0xDB;
constexpr int kRightWindows = 0xDC;
constexpr int kApplications = 0xDD;

}  // namespace scan_code
