// What each command takes and what its help says: the one table behind the
// parser, the usage lines, `ovrazip --help` and `ovrazip help COMMAND`.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tool/CommandLine.h"
#include "tool/Passwords.h"

namespace tool {

namespace {

// WithHelp puts this one entry last in every command's options. TCommandLine::Read asks for it by
// the long name "help", so the name must stay the same in both places.
const TOption kHelp = {"help", 'h', nullptr, "show this help and exit"};

// Printed by the overview and by the help of extract, add and remove. The callers write the blank
// line in front, so the text starts without one and ends in a single newline.
const char* const kMasks =
    "Masks:\n"
    "  A mask must match the whole of a name. * matches any run of characters,\n"
    "  none included, and crosses folder delimiters; ? matches one character;\n"
    "  [abc] and [a-z] one character of a set, [!abc] one outside it. Letters a\n"
    "  to z match in either case. extract matches an entry's whole name, its\n"
    "  folders included ('*.txt' takes every .txt entry in every folder, 'doc/*'\n"
    "  everything below doc, '*.*' every name with a dot anywhere); add --mask\n"
    "  matches a file's own name, without its folder.\n";

// These numbers are returned from code elsewhere: CommandUsageError gives 2, and
// TCommandLine::Read gives 1 when the help cannot be written. A new status needs its line here,
// since the overview and each command's help end with this text.
const char* const kExitStatus =
    "Exit status:\n"
    "  0   success\n"
    "  1   an archive or an entry failed; each failure is reported on stderr\n"
    "  2   usage error: unknown option, missing operand\n"
    "  3   test: an entry could not be verified without a password\n"
    "  11  extract, remove: a MASK matched no entry (as unzip)\n";

// Speaks of reading encrypted entries, so PrintCommandHelp shows it for list, extract and test.
// add takes the password options as well, but asks for a new password twice, and its own
// description covers that.
const char* const kPasswords =
    "Passwords:\n"
    "  An encrypted entry is read with the password of --password-file or\n"
    "  --password-stdin; without either, ovrazip asks on the terminal, without\n"
    "  echo, when it meets the first one; with no terminal, each such entry\n"
    "  is reported as needing it. A password is never taken on the\n"
    "  command line, where other users of the machine could read it.\n";

// A command that reads or writes entries takes the password options too.
constexpr bool kEntryData = true;

// Completes a command's option list: its own options, then the password options when entryData is
// set, then --help. PrintCommandHelp lists them in this same order. The list is taken by value and
// the password options are copied into it, so each command owns its options.
std::vector<TOption> WithHelp(std::vector<TOption> options, bool entryData = false) {
  if (entryData) {
    const std::vector<TOption>& passwords = PasswordOptions();
    options.insert(options.end(), passwords.begin(), passwords.end());
  }
  options.push_back(kHelp);
  return options;
}

// Builds the table in the order the overview prints it. Entries are filled by position: name,
// synopsis, summary, description, options, function, alias. The first four are all C strings, so
// swapping two of them still compiles and shows up just as wrong help. An option is likewise its
// long name, its letter (0 for none), its value word (nullptr for a flag) and its help, where a
// newline starts another line in the second column.
std::vector<TCommand> MakeCommands() {
  std::vector<TCommand> commands;
  // The doubled backslashes in the description print as single ones, so the help shows the escapes
  // as text and not a real tab or line break.
  commands.push_back(
      {"list", "[-l] ARCHIVE", "list the entries",
       "Lists the entries of ARCHIVE, one line each with these fields separated\n"
       "by tabs: method, packed size, size, CRC-32 (hex), date and time,\n"
       "attributes (hex) and name. With --long, a table for people instead, with\n"
       "the Unix mode of entries made on Unix and (ZIP64) after the name of an\n"
       "entry whose sizes or offset take the 64-bit ZIP64 fields.\n"
       "Control characters in names are shown escaped (\\t, \\n, \\x1b).\n",
       WithHelp({{"long", 'l', nullptr,
                  "a labelled table: human sizes, ratio, dates, totals\nand the archive comment"}},
                kEntryData),
       RunList, "l"});
  // DIR can be given in two ways, and that decides how the next operand is read. By this help,
  // 'extract a.zip out *.txt' takes out as the folder and *.txt as a mask, while with '-d out'
  // each operand after a.zip is a mask, so a first mask is not mistaken for a folder.
  commands.push_back(
      {"extract", "ARCHIVE [DIR] [OPTION...] [MASK...]", "write entries below a folder",
       "Writes the entries of ARCHIVE that match a MASK, every entry when no MASK\n"
       "is given, below the folder DIR (or the folder of -d), which is created when\n"
       "missing; without either, below the current folder. Existing files are\n"
       "replaced. With a MASK but no -d, the first operand after ARCHIVE is DIR. An entry that "
       "cannot be unpacked is\n"
       "reported as \"ovrazip: NAME: REASON\" and the others are still written; the\n"
       "exit status is then 1. A MASK that matches no entry is reported, and the\n"
       "exit status is 11 when nothing else failed.\n\n"
       "Files and folders get the modification time the archive holds (to the\n"
       "second or finer where it has a Unix or NTFS timestamp, else the 2-second\n"
       "DOS time read as local time), and on Linux the rwxrwxrwx bits of entries\n"
       "made on Unix, less the umask; setuid, setgid and sticky bits are never\n"
       "set. A folder gets its time and mode after its contents. An entry that is\n"
       "a symbolic link is written as a plain file holding the link's text.\n",
       WithHelp(
           {{"dir", 'd', "DIR", "extract below DIR; every operand after ARCHIVE is\nthen a MASK"},
            {"to-stdout", 'p', nullptr,
             "write the entries' bytes to standard output, one\nafter the other, and no files"},
            {"skip-existing", 0, nullptr, "keep the files that exist already"},
            {"quiet", 'q', nullptr, "no progress line and no warnings"},
            {"verbose", 'v', nullptr, "name each entry written, a line each, on standard\noutput"},
            {"no-times", 0, nullptr, "give files the time of extraction"},
            {"no-modes", 0, nullptr, "give files the permissions of new files"},
            {"threads", 0, "N",
             "unpack on N threads (default: one per core); the\nfiles and messages are the same "
             "for any N"}},
           kEntryData),
       RunExtract, "x"});
  // The help quotes the exact result lines, tabs included, so a change to what RunTest prints has
  // to be made here too. Status 3 is also listed in kExitStatus.
  commands.push_back(
      {"test", "ARCHIVE", "check every entry",
       "Unpacks every entry of ARCHIVE and checks its CRC-32, writing nothing.\n"
       "Prints a line per entry, \"OK<tab>NAME\" or \"FAILED<tab>NAME<tab>REASON\",\n"
       "and ends with a summary on standard error: \"ovrazip: N entries OK, N failed\".\n"
       "An AES entry without a CRC-32 (AE-2) is checked by its authentication code,\n"
       "which needs the password: without one its line is \"UNVERIFIED<tab>NAME<tab>\n"
       "not verifiable without a password\" and, when nothing failed, the exit\n"
       "status is 3.\n",
       WithHelp(
           {{"threads", 0, "N",
             "unpack on N threads (default: one per core); the\nlines are the same for any N"}},
           kEntryData),
       RunTest, "t"});
  // The entry stops after the function, which leaves Alias at nullptr: this command has no
  // one-letter name. --set has a value word, so it takes an argument, and an empty TEXT is a
  // request to remove the comment, not the same as leaving --set out.
  commands.push_back(
      {"comment", "ARCHIVE [--set TEXT]", "show or set the archive comment",
       "Prints the archive comment of ARCHIVE, a line each. With --set, replaces\n"
       "it by TEXT, each line of it stored with CR LF; an empty TEXT removes it.\n",
       WithHelp({{"set", 0, "TEXT", "store TEXT as the comment; - reads it from standard\ninput"}}),
       RunComment});
  // Several of these promises are kept by PlanAdd, which settles the items before anything is
  // written. The mask is tested on files met in a folder walk, so a file named directly as PATH is
  // added whatever its name. When names are stored without folders, a/x.txt and b/x.txt both
  // become x.txt and the add is refused. The digits -0 to -9 are described in the help of --level
  // but have no entries of their own in this table.
  commands.push_back(
      {"add", "ARCHIVE PATH... [OPTION...]", "add files and folders",
       "Adds each PATH to ARCHIVE, a folder with everything below it; ARCHIVE is\n"
       "created when missing, and an entry of the same name is replaced. Entries\n"
       "are named by their paths relative to the root folder, the current folder\n"
       "unless --root is given. Names that are not plain ASCII are stored with the\n"
       "UTF-8 flag. The archive itself is never added. Two files that would get\n"
       "the same entry name are an error, and then nothing is written. When an\n"
       "add fails, the archive is left as it was, and one that the add was to\n"
       "create is not left behind.\n\n"
       "On Linux each entry records, as Info-ZIP's zip does, its file's mode\n"
       "(host Unix, the mode in the high 16 bits of the external attributes) and\n"
       "its modification time in an extended-timestamp field.\n\n"
       "With --encrypt, each file entry added is encrypted by AES with a 256-bit\n"
       "key (WinZip's AE-2, which 7-Zip, WinZip and bsdtar read); ovrazip asks for\n"
       "the password twice on the terminal, without echo, unless --password-file\n"
       "or --password-stdin gives it. Folder entries and the names stay readable.\n",
       WithHelp({{"root", 0, "DIR", "name entries relative to DIR, which must contain\nevery PATH"},
                 {"mask", 0, "MASK",
                  "from folders, take only the files whose own name\nmatches MASK (default *)"},
                 {"level", 0, "LEVEL",
                  "normal, maximum (the default), fast, superfast or\nnone; -0 is none, -1 to -3 "
                  "fast, -4 to -6\nnormal, -7 to -9 maximum"},
                 {"method", 0, "METHOD",
                  "deflate (the default), store, bzip2, lzma, zstd or\nxz, the last four where "
                  "this build has them"},
                 {"verbose", 'v', nullptr,
                  "a line on standard output for each entry added:\n\"adding: NAME (deflated N%)\" "
                  "or \"(stored 0%)\""},
                 {"threads", 0, "N",
                  "read and deflate on N threads (default: one per\nprocessor this process may "
                  "use); the archive is the\nsame for any N"},
                 {"no-folders", 0, nullptr, "store no entries for folders"},
                 {"no-modes", 0, nullptr,
                  "store no Unix modes and timestamps: host MS-DOS and\nthe attribute word only"},
                 {"no-paths", 0, nullptr, "store each file under its own name, without folders"},
                 {"rebuild", 0, nullptr,
                  "rewrite the whole archive instead of adding behind\nits entries"},
                 {"temp-files", 0, nullptr, "rebuild through a temporary file, not in memory"},
                 {"encrypt", 0, nullptr, "encrypt the entries added (AES-256, AE-2)"}},
                kEntryData),
       RunAdd, "a"});
  // WithHelp is called without kEntryData, so remove takes no password options, and its help has
  // the mask section but no password section. Status 11 is the one extract gives for a mask
  // without a match.
  commands.push_back(
      {"remove", "ARCHIVE NAME... [OPTION...]", "remove entries",
       "Removes the entries named NAME, written as list shows them, from ARCHIVE.\n"
       "A NAME with mask characters is a MASK, matched as extract matches it, and\n"
       "removes every entry it matches; one that matches none is reported, and the\n"
       "exit status is then 11. When a NAME without mask characters is not in the\n"
       "archive, nothing is removed. Put -- before a NAME that begins with -.\n",
       WithHelp({{"rebuild", 0, nullptr, "rewrite the whole archive instead of moving its\ntail"},
                 {"temp-files", 0, nullptr, "rebuild through a temporary file, not in memory"}}),
       RunRemove, "d"});
  // The empty list leaves --help as the single option, and there is no alias. The quoted output
  // lines are part of the documented behaviour and must change together with what RunSalvage
  // prints.
  commands.push_back(
      {"salvage", "ARCHIVE NEW", "recover the intact entries of a damaged archive",
       "Writes every entry of the damaged ARCHIVE whose record and data are intact\n"
       "into a new archive NEW, in their order; ARCHIVE is left as it is, and NEW\n"
       "must not exist. The whole file is searched for entries, past damaged\n"
       "regions and bytes in front of the archive; each is checked against its\n"
       "CRC-32, and names, times and comments come from what is left of the\n"
       "directory, which is the witness: a record no central header knows is kept\n"
       "only with a real record's evidence, and of a file holding several archives\n"
       "only the one whose end record counts is salvaged. Prints one line:\n"
       "\"salvaged<tab>ARCHIVE<tab>NEW<tab>K of N entries\" (followed by \", D not as\n"
       "the directory records\" when D entries are another version than the\n"
       "directory records), \"skipped<tab>ARCHIVE<tab>not damaged\" (nothing is\n"
       "written) or \"failed<tab>ARCHIVE<tab>REASON\"; each entry lost is reported\n"
       "on standard error as \"ovrazip: ARCHIVE: lost NAME: REASON\", each other\n"
       "version as \"ovrazip: ARCHIVE: NAME: recovered a version other than the\n"
       "directory records\", names escaped. Never asks a question.\n",
       WithHelp({}), RunSalvage});
  return commands;
}

// The first column of an option's help line. Without a short letter, four spaces take the place of
// "-d, ", so the long names line up: {"dir", 'd', "DIR"} gives "-d, --dir DIR" and
// {"skip-existing", 0, nullptr} gives "    --skip-existing".
std::string OptionLabel(const TOption& option) {
  std::string label = option.Short != 0 ? std::string("-") + option.Short + ", " : "    ";
  label += std::string("--") + option.Long;
  if (option.Value != nullptr) label += std::string(" ") + option.Value;
  return label;
}

}  // namespace

const std::vector<TCommand>& Commands() {
  // Built once, on the first call, and not changed afterwards. Pointers from FindCommand and the
  // reference a TCommandLine keeps therefore stay valid until the program's statics are destroyed.
  static const std::vector<TCommand> commands = MakeCommands();
  return commands;
}

// Compares exactly, letter case included, and returns nullptr for an unknown name, which a caller
// handling user input has to test for. "x" and "extract" lead to the same entry.
const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& command : Commands()) {
    // The null test must come first, because comparing a std::string with a null pointer is
    // undefined and comment and salvage have no alias.
    if (name == command.Name || (command.Alias != nullptr && name == command.Alias))
      return &command;
  }
  return nullptr;
}

void PrintOverview() {
  std::fputs("usage: ovrazip COMMAND [OPTION...] OPERAND...\n\nCommands:\n", stdout);
  // The widths fit the present table: names have at most 7 characters and the longest synopsis,
  // extract's, has 35. A longer one would not be cut but would push its summary out of the column.
  for (const TCommand& command : Commands())
    std::printf("  %-8s %-36s %s\n", command.Name, command.Synopsis, command.Summary);
  std::fputs(
      "\n'ovrazip help COMMAND' or 'ovrazip COMMAND --help' describes a command's\n"
      "options. Options may stand anywhere among the operands; -- ends them.\n"
      "'ovrazip --version' shows the version. An archive whose central directory\n"
      "is missing is read from its local headers, with a warning on stderr, and\n"
      "so is one of more entries than its end record counts (past 65,535 without\n"
      "ZIP64 records). A write to an archive not read whole is refused.\n"
      "An ARCHIVE of - is read from standard input (list, test, extract, comment).\n"
      "7z's letters name commands too: a add, d remove, l list, t test, x extract.\n\n",
      stdout);
  std::fputs(kMasks, stdout);
  std::fputs("\n", stdout);
  std::fputs(kExitStatus, stdout);
}

void PrintCommandHelp(const TCommand& command) {
  // The texts are passed as %s arguments and never as the format, so a percent sign in them, as in
  // the help of add's --verbose, prints as it is. The description ends in a newline of its own,
  // and the one after it makes the blank line before "Options:".
  std::printf("usage: ovrazip %s %s\n\n%s\nOptions:\n", command.Name, command.Synopsis,
              command.Description);
  for (const TOption& option : command.Options) {
    std::string label = OptionLabel(option);
    // A label of up to 22 characters shares its line with the first line of help. A longer one
    // would push the help out of its column, so it gets a line to itself and is then cleared,
    // which leaves 22 spaces beside the help below it.
    if (label.size() > 22) {
      std::printf("  %s\n", label.c_str());
      label.clear();
    }
    // Each line of the help in the second column.
    const std::string help = option.Help;
    for (size_t start = 0; start < help.size();) {
      // Without a further newline find returns npos, the largest size_t, and min turns that into
      // the end of the text. For --dir this gives two rounds: "extract below DIR; ..." up to the
      // newline, then "then a MASK".
      const size_t end = std::min(help.find('\n', start), help.size());
      std::printf("  %-22s  %s\n", label.c_str(), help.substr(start, end - start).c_str());
      // The label belongs beside the first line; the lines after it get blanks of the same width.
      label.clear();
      // Steps over the newline. After the last line start is past the end and the loop stops; a
      // help text ending in a newline would stop here too, without printing an empty line.
      start = end + 1;
    }
  }
  // As a std::string, so that the tests below compare the characters and not the addresses. It is
  // the full name even when the user typed an alias, so 'help x' gets the same sections as 'help
  // extract'.
  const std::string name = command.Name;
  if (name == "extract" || name == "add" || name == "remove") std::printf("\n%s", kMasks);
  if (name == "list" || name == "extract" || name == "test") std::printf("\n%s", kPasswords);
  std::printf("\n%s", kExitStatus);
}

}  // namespace tool
