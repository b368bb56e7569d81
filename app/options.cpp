/*
 * Turns the argument list into an Options, one flag at a time, and holds the help text. Flags that
 * take a value pull in the next argument, and numbers go through a shared check of form and lower
 * bound, with upper bounds tested beside the flag. The first bad argument ends parsing with a
 * reason in `error`, leaving the options partly filled, so a caller must not use them after a
 * false return. Conflicts between flags are tested after the loop, which makes the order on the
 * command line irrelevant.
 */
#include "app/options.h"

#include <cctype>
#include <cstdlib>

namespace bd {

// The text repeats values set elsewhere, such as the 750x1334 screen, the 600 frames and the exit
// codes, so a change to one of those needs a change here.
const char* Usage() {
  return "usage: beachday [options]\n"
         "  --headless          no window, no GPU, fixed 1/60 s frames, as fast as it can\n"
         "  --screen WxH        screen size in pixels (headless default 750x1334)\n"
         "  --safe-area T,B,L,R screen edges the UI keeps clear of, in pixels (default 0,0,0,0)\n"
         "  --level N           start at level N, as if the stored counter were N\n"
         "  --prefs FILE        the preference store (default: the user's data folder)\n"
         "  --seed N            seed every random draw; a run is reproducible for a seed\n"
         "  --script FILE       play a script; the exit code says whether it held\n"
         "  --frames N          stop after N frames\n"
         "  --events FILE       write the event stream as JSON lines ('-' for standard output)\n"
         "  --screenshot FILE   render offscreen and save a PNG at the end\n"
         "  --autoplay          play every level with its solution script from assets/solutions\n"
         "  --stats             print frame cost figures at the end (median, 99th percentile)\n"
         "  --soak N            play N levels of random one-finger input, each ending once\n"
         "  --soak-csv FILE     with --soak: memory and frame time every 10 levels, as CSV\n"
         "  --draw              headless: render every frame offscreen (with --stats: draw cost)\n"
         "  --dump-scene FILE   write the scene tree as JSON at the end\n"
         "  --scene NAME        play the template NAME (e.g. showcase/mover) instead of the game\n"
         "  --help              this text\n"
         "Headless without --script, --autoplay or --frames runs 600 frames (10 s).\n"
         "Exit codes: 0 ok, 1 a script expectation failed, 2 bad arguments or content.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  auto integer = [&](const std::string& flag, const std::string& v, long long lo, long long& out) {
    char* end = nullptr;
    long long x = std::strtoll(v.c_str(), &end, 10);
    // The empty test is needed because strtoll reads nothing from an empty string and leaves `end`
    // on the terminator, which would pass as 0. Trailing text such as "12x" stops at the x and is
    // refused. `out` is written only on success.
    if (v.empty() || *end != 0 || x < lo) {
      error = flag + ": \"" + v + "\" is not an integer of at least " + std::to_string(lo);
      return false;
    }
    out = x;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as it stands, even one that looks like a flag. `a` is bound to the
    // flag's own element, so it still names the flag in messages after i has moved on.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--draw") {
      o.draw = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--screen") {
      if (!value(v)) return false;
      size_t x = v.find('x');
      long long w = 0, h = 0;
      // The missing x must be tested first, as the two substr calls rely on its position.
      // "750x1334" splits into 750 and 1334, while "750x1334x2" leaves "1334x2" for the height and
      // fails. The message set below replaces the one from `integer`, so the user sees the whole
      // form expected.
      if (x == std::string::npos || !integer(a, v.substr(0, x), 16, w) ||
          !integer(a, v.substr(x + 1), 16, h) || w > 16384 || h > 16384) {
        error = "--screen: \"" + v + "\" is not WIDTHxHEIGHT (16 … 16384 pixels each)";
        return false;
      }
      o.screenW = static_cast<int>(w);
      o.screenH = static_cast<int>(h);
    } else if (a == "--safe-area") {
      if (!value(v)) return false;
      std::vector<int> in;
      size_t start = 0;
      bool ok = true;
      // The fourth part, and no earlier one, must be without a comma after it. Three values run
      // out of commas at k = 2 and five still have one at k = 3, so both are refused.
      for (int k = 0; k < 4 && ok; ++k) {
        const size_t comma = v.find(',', start);
        // Without a comma the count is npos, which takes the rest of the string. For "44,34,0,0"
        // the parts start at 0, 3, 6 and 8.
        const std::string part =
            v.substr(start, comma == std::string::npos ? comma : comma - start);
        char* end = nullptr;
        const long long x = std::strtoll(part.c_str(), &end, 10);
        // Digits only: strtoll alone would take a sign or leading blanks as well.
        ok = !part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) && *end == 0 &&
             x >= 0 && x <= 4096 && (k == 3) == (comma == std::string::npos);
        in.push_back(static_cast<int>(x));
        start = comma == std::string::npos ? v.size() : comma + 1;
      }
      if (!ok) {
        error = "--safe-area: \"" + v + "\" is not TOP,BOTTOM,LEFT,RIGHT (0 … 4096 pixels each)";
        return false;
      }
      // Reaching this line means four parts passed, so the vector has the four entries that Run
      // reads by index.
      o.safeArea = in;
    } else if (a == "--level") {
      if (!value(v) || !integer(a, v, 1, n)) return false;
      // Tested before the narrowing to int. A number too long for long long comes back from
      // strtoll as its largest value, so it is caught here too.
      if (n > 1000000) {
        error = "--level: " + v + " is too large";
        return false;
      }
      o.level = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!value(v) || !integer(a, v, 0, n)) return false;
      // Zero is a real seed: the optional tells it apart from no seed given. The lower bound of 0
      // keeps the value unchanged by the cast to unsigned.
      o.seed = static_cast<unsigned long long>(n);
    } else if (a == "--frames") {
      // Zero frames is accepted and makes the run loop end before its first frame; a negative
      // limit cannot be given, as that stands for no limit.
      if (!value(v) || !integer(a, v, 0, n)) return false;
      o.frames = n;
    } else if (a == "--soak") {
      if (!value(v) || !integer(a, v, 1, n)) return false;
      if (n > 10000000) {
        error = "--soak: " + v + " is too many levels";
        return false;
      }
      o.soak = static_cast<int>(n);
    } else if (a == "--soak-csv") {
      // Text values go straight into their option, so when a flag is repeated the last one counts.
      if (!value(o.soakCsv)) return false;
    } else if (a == "--prefs") {
      if (!value(o.prefs)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--events") {
      if (!value(o.events)) return false;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return false;
    } else if (a == "--scene") {
      if (!value(o.scene)) return false;
    } else if (a == "--dump-scene") {
      if (!value(o.dumpScene)) return false;
    } else {
      error = "unknown argument \"" + a + "\" (see --help)";
      return false;
    }
  }
  if (o.soak > 0 && (o.autoplay || !o.script.empty())) {
    error = "--soak plays on its own: not with --autoplay or --script";
    return false;
  }
  if (o.autoplay && !o.script.empty()) {
    error = "--autoplay and --script cannot be combined";
    return false;
  }
  return true;
}

}  // namespace bd
