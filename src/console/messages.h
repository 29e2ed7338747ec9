// The tool's fixed console texts, printed exactly as they stand.
#pragma once

#include <string>
#include <utility>

namespace tokka {

constexpr const char* kMsgFileMissing = "ERROR!! FILE DOES'NT EXIST!";
constexpr const char* kMsgWrongValue = "ERROR!! Wrong value!";
constexpr const char* kMsgWrongParam = "ERROR!! Your setted pram. is wrong value!";
constexpr const char* kMsgMinTempo = "ERROR!! Minimum tempo is 40.";
constexpr const char* kMsgMaxTempo = "ERROR!! Maximum tempo is 255.";
constexpr const char* kMsgCantWrite = "ERROR!! CAN'T WRITE FILE!";
constexpr const char* kMsgDataError = "DATA ERROR!!";
constexpr const char* kMsgPresetError = "TOKKA DATA ERROR!! ";
constexpr const char* kMsgPresetDone = "TOKKA DATA SCANNING FNISHED! \n";
constexpr const char* kMsgMistake = "SORRY! Tokka made mistake!";

// The exit status of a run whose files are all in place, but which failed
// after (a leftover it could not remove, a folder it could not flush).
constexpr int kExitFailedAfterWriting = 3;

// Why a run ended: the fixed message for standard output (empty where the
// console itself failed) and a plain-words detail (the answer, the file, the
// line) for standard error.
struct Failure {
    const char* message = "";
    std::string detail;
};

// Records why the run ends; returns false, so that a check can end with it.
inline bool fail(Failure& failure, const char* message, std::string detail)
{
    failure.message = message;
    failure.detail = std::move(detail);
    return false;
}

} // namespace tokka
