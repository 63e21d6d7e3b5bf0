// Shell services seam: the scripts the system runs, the default handlers for addresses, files
// and folders, programs started for the user, and the entries the desktop starts at logon.
// Each backend decides the forms of its system (batch or shell script, which editor, which
// file manager, registry or entry file); the launcher says what it wants done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace hxz::platform {

// The script language of the system: a batch file (Windows, lines ended by CR LF, started
// itself) or a POSIX shell script (lines ended by LF, started through /bin/sh).
enum class ScriptKind { Batch, Shell };

// The whole text of a script of that kind: each line followed by the kind's line end.
std::string ScriptText(ScriptKind kind, const std::vector<std::string>& lines);
// ".bat" or ".sh".
const char* ScriptExtension(ScriptKind kind);

class Shell {
public:
    virtual ~Shell();

    // The kind of script RunScript's lines are written in. Any thread.
    virtual ScriptKind Scripts() const = 0;
    // Writes the lines as the script at path, replacing a file there, written whole as
    // System::WriteTextFile writes text; throws std::runtime_error. Any thread.
    virtual void WriteScript(const std::string& path, const std::vector<std::string>& lines) = 0;
    // Starts the script at path hidden, each argument passed whole, in folder (empty: the
    // current one). Returns the new process's id, 0 when it could not be started. Any thread.
    virtual std::uint32_t StartScript(const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) = 0;

    // Hands an address (text with "://") to the system's default handler for its scheme; never
    // starts a program named by the text. False for text without "://" and when no handler
    // took it. The interface thread.
    virtual bool OpenAddress(const std::string& address, NativeWindow owner) = 0;
    // Starts a program given by path or by name (looked up as the system looks programs up),
    // with the parameters text as a command line would carry it, in folder (empty: the
    // current one), shown normally. False for an address (text with "://") and when the
    // program could not be started. The interface thread.
    virtual bool StartProgram(const std::string& program, const std::string& parameters,
                              const std::string& folder, NativeWindow owner) = 0;
    // Shows the folder in the system's file manager. The interface thread.
    virtual bool OpenFolder(const std::string& folder, NativeWindow owner) = 0;
    // Opens the system's hosts file for editing. The interface thread.
    virtual bool OpenHostsFile(NativeWindow owner) = 0;

    // Whether the program that an autostart entry runs may lie in the temporary folder: true
    // where that folder belongs to the user for good, false where it lies in a place other
    // users can write to (one of them could make the same path again after a restart and
    // choose what runs at logon). Any thread.
    virtual bool AutostartMayRunFromTempFolder() const = 0;
    // True when an autostart entry named name exists and starts program alone, written in the
    // system's plainest form: the bare path, no quotes, no parameters. Any thread.
    virtual bool AutostartStartsOnly(const std::string& name, const std::string& program) = 0;
    // Makes the system start program with the parameters text (as a command line would carry
    // it) at the user's logon, under name, replacing an entry of that name; without parameters
    // the entry is written in the plainest form. False when the system refused (no rights, no
    // folder); nothing is reported. Any thread.
    virtual bool SetAutostart(const std::string& name, const std::string& program,
                              const std::string& parameters) = 0;
    // Removes the entry named name; true when none is left (also when there was none).
    // Any thread.
    virtual bool ClearAutostart(const std::string& name) = 0;
};

}  // namespace hxz::platform
