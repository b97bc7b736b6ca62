// shadeview: the app.
//
//   shadeview start  [--service URL] [--ca FILE] [--data DIR] [--room NAME|FILE]
//   shadeview run    --script FILE [same options]
//   shadeview demo   [--data DIR] [--out FILE] [--headless] [--room NAME|FILE]
//   shadeview window [same options as start]
//   shadeview sun    --lat DEG --lon DEG --date YYYY-MM-DD --time HH:MM --utc-offset HOURS
//   shadeview fields COMPONENT | --guide
//
// `shadeview --help` and `shadeview COMMAND --help` print the usage and exit 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/shadeview/commands.h"

namespace {

// One row of the command table. A row fills either run, which receives the options parsed by main,
// or run_arguments, which receives the raw arguments; main tests run_arguments first, so a row
// without it needs a valid run.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(const sv::CommandOptions&);
  // A command with options of its own reads its arguments itself.
  int (*run_arguments)(int argc, const char* const* argv) = nullptr;
};

// Both the help text and the dispatch in main read this table, so a new command needs only a new
// row, unless it brings new options. Each usage text ends with its own line break because the code
// that prints it adds none.
const Command kCommands[] = {
    {"start",
     "shadeview start  [--service URL] [--ca FILE] [--data DIR] [--room NAME|FILE]\n"
     "    the start screen in the terminal: version query, cache checks, downloads;\n"
     "    exits 0 when the workspace would open, 1 when start-up ends on an error\n",
     sv::run_start},
    {"run",
     "shadeview run    --script FILE [--service URL] [--ca FILE] [--data DIR] [--room NAME|FILE]\n"
     "    the start screen, then the workspace driven by the script's commands\n"
     "    (listed in apps/shadeview/script.h); without --service the embedded data\n"
     "    service serves the build's models\n",
     sv::run_script_command},
    {"demo",
     "shadeview demo   [--data DIR] [--out FILE] [--headless] [--no-catalogue] [--room NAME|FILE]\n"
     "    the embedded data service, the start screen and the guided tour, in a window\n"
     "    when there is a display (headless with --headless); saves the tour's picture\n",
     sv::run_demo},
    {"window",
     "shadeview window [--service URL] [--ca FILE] [--data DIR] [--room NAME|FILE]\n"
     "    the app by hand: the mouse is the finger, a right drag turns the camera, a\n"
     "    middle drag moves it; without --service the embedded data service is used\n"
     "    --room: the simulated room, by name (showroom, the default, or a captured room:\n"
     "    living_room, meeting_room, music_room, office_large, office_small) or file\n",
     sv::run_window},
    {"sun",
     "shadeview sun    --lat DEG --lon DEG --date YYYY-MM-DD --time HH:MM --utc-offset HOURS\n"
     "    the sun's azimuth (degrees from north, clockwise) and geometric elevation\n"
     "    (degrees, without refraction) at that place and local time, then the day's\n"
     "    sunrise and sunset in the same local time\n",
     nullptr, sv::run_sun},
    {"fields",
     "shadeview fields COMPONENT | --guide\n"
     "    a registered component's authored fields, one a line: name, kind, what it\n"
     "    does (--guide: the model authors' guide's table of every model component)\n",
     sv::run_fields_command},
};

// Help that was asked for goes to stdout; after a mistake the same text goes to stderr, keeping it
// out of piped output.
void usage(FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s", c.usage);
  std::fprintf(out, "  shadeview [COMMAND] --help\n");
}

// Used for the first argument only. The bare word "help" is not accepted after a command, so
// `fields help` looks for a component called help.
bool is_help(std::string_view a) { return a == "--help" || a == "-h" || a == "help"; }

}  // namespace

int main(int argc, char** argv) {
  // argv[1] is read just below, so this check has to come first. Usage mistakes exit with 2, apart
  // from the 1 a command such as fields returns when its work fails.
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (is_help(name)) {
    usage(stdout);
    return 0;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (name == c.name) command = &c;
  if (!command) {
    std::fprintf(stderr, "shadeview: unknown command %s\n", name.c_str());
    usage(stderr);
    return 2;
  }
  // Asking for help wins over everything else on the line, whatever its place.
  for (int i = 2; i < argc; ++i)
    if (std::string_view a = argv[i]; a == "--help" || a == "-h") {
      std::printf("usage: %s", command->usage);
      return 0;
    }

  // Has to run before the option loop, which would reject the command's own options such as --lat.
  // Program and command names are dropped: `shadeview sun --lat 48` passes a count of 2, with
  // "--lat" at index 0.
  if (command->run_arguments) return command->run_arguments(argc - 2, argv + 2);

  sv::CommandOptions opts;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Holds i by reference, so taking a value also moves the loop past it: in `run --script
    // a.txt`, i goes from 2 to 3 here and the loop continues at 4. When nothing follows the option
    // it prints the reason and leaves `out` untouched.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "shadeview %s: %s needs a value\n", command->name, a.c_str());
        return false;
      }
      out = argv[++i];
      return true;
    };
    bool ok = true;
    // An option given twice keeps its last value. For fields, the first word without a dash, or
    // --guide, becomes the component; a second one finds component already filled and ends as an
    // unknown option, as --room does for that command.
    if (a == "--service") ok = value(opts.app.service);
    else if (a == "--ca") ok = value(opts.app.ca);
    else if (a == "--data") ok = value(opts.app.data);
    else if (a == "--room" && std::string_view(command->name) != "fields") ok = value(opts.app.room);
    else if (a == "--script") ok = value(opts.script);
    else if (a == "--out") ok = value(opts.out);
    else if (a == "--headless") opts.headless = true;
    else if (a == "--no-catalogue") opts.catalogue = false;
    else if (std::string_view(command->name) == "fields" && opts.component.empty() && (a == "--guide" || a[0] != '-'))
      opts.component = a;
    else {
      std::fprintf(stderr, "shadeview %s: unknown option %s\n", command->name, a.c_str());
      ok = false;
    }
    // The reason has already been printed, by value() or by the last branch, so only the usage is
    // added. Parsing stops at the first mistake and the command never starts.
    if (!ok) {
      std::fprintf(stderr, "usage: %s", command->usage);
      return 2;
    }
  }
  // run is set here: the row that leaves it null has run_arguments and returned above.
  return command->run(opts);
}
