// window-probe: what the window shows for each item of a store, found the way
// a user finds it (see Usage below).
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/application.h"
#include "ui/probe/window_probe.h"

namespace {

// Prints the usage text to stderr and returns 2, the exit status for a usage error, so each
// parsing failure can simply return Usage().
int Usage() {
    std::fprintf(stderr,
                 "usage: window-probe [--mode standard|advanced|deep] [--file-type 1|2] [--encoding 0|1|2|3]\n"
                 "                    [--rows N] [--size WxH] [--scroll-strip] STORE\n"
                 "Opens STORE in the program's main window, offscreen, through the Open dialog as a user\n"
                 "does (Auto Detect on browsing, then the options given here; a store whose name does not\n"
                 "end in .ost is opened through a link so named in a work folder of the probe's own). Then\n"
                 "it clicks each folder of the tree in tree order and each row of its grid in the order\n"
                 "shown, waits for the preview, and prints one line per row:\n"
                 "  preview<TAB>FOLDER PATH<TAB>ROW<TAB>SUBJECT<TAB>SHOWN<TAB>CHARS\n"
                 "  FOLDER PATH  the labels of the folder and of its ancestors as the tree shows them,\n"
                 "               from the top-level item down, joined with \"/\"; the store's own item\n"
                 "               (labelled with the store's path) is written as STORE's file name\n"
                 "  ROW          the row's S.No. (1-based, the grid's first column)\n"
                 "  SUBJECT      the row's Subject cell\n"
                 "  SHOWN        what the File Viewer shows on top at the centre of its body area (below\n"
                 "               the header band, the attachment names and any note line), as found under\n"
                 "               that point: page (the web view), text (the plain-text view), rich (the\n"
                 "               RTF view), list (the Name/Value list) or none; when two panes show side\n"
                 "               by side, LEFT+RIGHT, each found at its own centre: rich+text (a mail\n"
                 "               without HTML: its RTF body and its plain body) or rich+list (a contact's\n"
                 "               or an appointment's RTF notes and its list)\n"
                 "  CHARS        the length in UTF-16 units of the text a user can read there, blanks at\n"
                 "               both ends not counted: the page's text, the text or RTF view's text, or\n"
                 "               the list's rows (NAME<TAB>VALUE) joined with line breaks; when SHOWN is\n"
                 "               LEFT+RIGHT, the two panes' lengths added (a pane shows only when it has\n"
                 "               text, so LEFT+RIGHT means both have some)\n"
                 "Right after a row's preview line, one line per note the File Viewer shows above the\n"
                 "body area (an item that is damaged, with exactly the reasons a save of it gives, in the\n"
                 "same words, after a Deep scan also the parts outside its carved heap; a row whose item\n"
                 "cannot be read), in the order shown:\n"
                 "  note<TAB>FOLDER PATH<TAB>ROW<TAB>TEXT\n"
                 "  FOLDER PATH and ROW as in the row's preview line; TEXT the note's whole text\n"
                 "After the row's note lines, one line on what of the File Viewer is in view:\n"
                 "  view<TAB>FOLDER PATH<TAB>ROW<TAB>NOTES IN VIEW<TAB>NOTES<TAB>BODY PX<TAB>STRIP PX\n"
                 "  NOTES IN VIEW  how many of the row's notes lie wholly inside the File Viewer's visible\n"
                 "                 area, as drawn (in the window, not scrolled away in the header strip)\n"
                 "  NOTES          how many notes the File Viewer shows\n"
                 "  BODY PX        the height in pixels of the body area (the page, text, RTF view or\n"
                 "                 list) in view\n"
                 "  STRIP PX       the header strip's scroll offset in pixels when the preview was shown\n"
                 "                 (0: its top, with the notes and the subject, in view)\n"
                 "Tabs and line breaks inside a field are written as blanks. Message boxes the window\n"
                 "raises are answered with their first button and written to stderr as box<TAB>TEXT.\n"
                 "  --mode       the recovery mode (default standard)\n"
                 "  --file-type  1 ANSI, 2 Unicode; --encoding 0 none, 1 compressible, 2 high, 3 deflect\n"
                 "               (either one turns Auto Detect off, as picking it by hand does)\n"
                 "  --rows N     only the first N rows of each folder\n"
                 "  --size WxH   the main window's size in pixels (default 1400x900)\n"
                 "  --scroll-strip  after each row's lines, scroll the header strip to its end, as a\n"
                 "               user reading the notes does (the next row's STRIP PX tells whether its\n"
                 "               preview started at the top again)\n"
                 "Exit status: 0 when every folder was walked, 1 when the store could not be opened\n"
                 "or its scan was aborted, 2 on a usage error.\n");
    return 2;
}

// Accepts only one to nine decimal digits, with no sign, blanks or prefix, so std::stol cannot
// throw and the value stays below one billion; for example "0042" gives 42, while "", "-1" and
// "+5" are refused.
bool Number(const std::string& s, long& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stol(s);
    return true;
}

}  // namespace

// Parses the arguments in one pass and sets up an offscreen Qt environment. Then it runs the
// probe, with rows going to stdout and message boxes to stderr.
int main(int argc, char** argv) {
    WindowProbeOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option that comes last has no value, so its branch is skipped and it falls to
        // the dash check below as a usage error, instead of reading past argv.
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue) {
            // Mode names map to the numbers WindowProbeOptions uses: standard 1, advanced 2, deep
            // 3; any other name is a usage error.
            const std::string v = argv[++i];
            if (v == "standard") options.mode = 1;
            else if (v == "advanced") options.mode = 2;
            else if (v == "deep") options.mode = 3;
            else return Usage();
        } else if (arg == "--file-type" && hasValue) {
            const std::string v = argv[++i];
            if (v != "1" && v != "2") return Usage();
            options.fileType = v[0] - '0';
        } else if (arg == "--encoding" && hasValue) {
            const std::string v = argv[++i];
            // Exactly one digit from 0 to 3 is accepted; "10" or "-1" are refused, so -1
            // (detected) comes only from leaving the option out.
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') return Usage();
            options.encoding = v[0] - '0';
        } else if (arg == "--rows" && hasValue) {
            // Number refuses a minus sign, so all rows (-1) is reached only by leaving --rows out;
            // "--rows 0" is accepted as 0.
            if (!Number(argv[++i], options.rows)) return Usage();
        } else if (arg == "--size" && hasValue) {
            const std::string v = argv[++i];
            const std::size_t x = v.find('x');
            long w = 0, h = 0;
            // Splits at the first 'x': "1400x900" gives 1400 and 900, while "1400x900x2" fails
            // because its second part holds an 'x'. Each side must lie in 100..16384, which also
            // keeps the int casts below from overflowing.
            if (x == std::string::npos || !Number(v.substr(0, x), w) || !Number(v.substr(x + 1), h) || w < 100 ||
                h < 100 || w > 16384 || h > 16384)
                return Usage();
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
        } else if (arg == "--scroll-strip") {
            options.scrollStrip = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (options.store.empty()) {
            options.store = arg;
        } else {
            return Usage();
        }
    }
    // Giving no store at all, for example with an empty argument list, is a usage error.
    if (options.store.empty()) return Usage();

    // The window runs offscreen; the web engine without a GPU, and without
    // its sandbox when run as root (which the sandbox refuses).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A QTWEBENGINE_CHROMIUM_FLAGS value the caller already set is kept as is; --disable-gpu is
    // supplied only when the variable is absent.
    if (!std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // Every setenv comes before PrepareApplication and the QApplication. Qt chooses its platform
    // plugin when the application object is constructed and would not see later changes.
    PrepareApplication();
    QApplication app(argc, argv);

    QString error;
    // RunWindowProbe carries out the whole walk and returns once it has finished or failed; each
    // row reaches the first lambda as soon as its preview has shown.
    const bool ok = RunWindowProbe(
        options,
        [](const WindowProbeLine& line) {
            // Each row prints as one block: the preview line with a newline added here, then the
            // note lines and the view line, which already end in their own line breaks.
            std::printf("%s\n%s%s", FormatProbeLine(line).c_str(), FormatProbeNotes(line).c_str(),
                        FormatProbeView(line).c_str());
            // Flushing after every row lets a reader on a pipe follow the walk as it goes, and
            // keeps the rows already printed should the process stop mid-store.
            std::fflush(stdout);
        },
        [](const QString& box) {
            QString text = box;
            // Line breaks and tabs in the box text become blanks, so each box stays a single
            // box<TAB>TEXT line on stderr.
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
            std::fprintf(stderr, "box\t%s\n", text.toStdString().c_str());
        },
        error);
    // A false return is reported with its error text and exit status 1; any true return exits 0.
    if (!ok) {
        std::fprintf(stderr, "window-probe: %s\n", error.toStdString().c_str());
        return 1;
    }
    return 0;
}
