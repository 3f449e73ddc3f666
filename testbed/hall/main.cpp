// pelo-hall: the hall stand-in as a program, for the demo and for trying the client by hand.
// Prints what it prepared and every message; ends with the client's exit code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/sync.h"
#include "platform/sys/thread.h"
#include "testbed/hall/hall_stand_in.h"

namespace {

using testbed::HallOptions;
using testbed::HallStandIn;

// Goes to stdout with exit code 0 for --help, and to stderr with 2 for an unknown option or a
// missing client. The defaults are typed in by hand; the real ones sit in DefaultOptions,
// HallOptions and the fallbacks of RunCommand, so a change there has to be repeated here.
constexpr char kUsage[] = R"(usage: pelo-hall [OPTIONS] CLIENT

Starts CLIENT (the game client) from a run folder of its own, as the hall would, and answers
its messages. Options:
  --root DIR            the run folder (default: a new one in the temp folder); kept
  --server HOST         game server host, field 2 (default 127.0.0.1)
  --port N              game server port, field 12 (default 21417)
  --game N --room N --user N --table N --chair N --look-on N --reconnect N
  --field5 N --room-options N --room-configs N --field15 N
                        the other command-line fields (defaults 1 1 1001 1 0 0 0 0 0 0 0)
  --title TEXT          window title, field 11 (UTF-8; the client gets GBK)
  --fields N            fields on the command line, 0 to 16 (default 15)
  --hall-key HEX --packet-key HEX --host-list-key HEX
                        32 hex digits each (default: random, printed)
  --web-base URL        [PLATFORM] WebBase of the game's ini
  --own-record matching|looker|chair|missing
                        the own record in the enter data (default matching)
  --levels TEXT         the level list ('|'-separated, UTF-8; "" for none)
  --sign echo|wrong|other|mute|late   --sign-delay MS
                        answers to sign requests (default echo; late: after 7000 ms)
  --no-enter            do not answer the hello with the enter data
  --no-details          do not answer requests for player details
  --env NAME=VALUE      more environment for the client (repeatable)
  --script FILE         commands to run once the client is started ('-': standard input)
  --exit-wait MS        at the end, wait this long for the client, then kill it
                        (default: no limit)

Commands of a script, one a line ('#' starts a comment):
  wait hello | wait MESSAGE | wait copy TYPE  [MS]   until the hall received it
  wait sent TYPE [MS]             until the hall has sent copy-data TYPE
  sleep MS
  enter                           the enter data again (type 1)
  looker USER CHAIR               a looker joins (type 4)
  left USER CHAIR [TABLE [WINDOW]]  a player left (type 6; defaults: our table, the hall)
  details USER                    a player's details (type 7)
  type13 [LENGTH]                 type 13 with LENGTH bytes (default 16)
  raw TYPE LENGTH [plain]         LENGTH bytes of copy-data TYPE, enciphered unless plain
  sign echo|wrong|other|mute|late [MS]
  vanish                          the hall's window goes away
  kill                            kill the client
  end                             stop reading commands
)";

// Print is called from the main thread and, through on_event, from the hall's thread; this lock
// keeps a line and its flush together.
std::mutex g_print;

void Print(const std::string& line) {
    std::lock_guard lock(g_print);
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so that a reader at the end of a pipe sees a message when it happens.
    std::fflush(stdout);
}

// Shared by --sign and the script's sign command. The match is exact, case included; an unknown or
// empty text gives false and leaves *mode as it was.
bool ParseSign(const std::string& text, testbed::SignAnswer* mode) {
    using testbed::SignAnswer;
    const std::pair<const char*, SignAnswer> names[] = {{"echo", SignAnswer::kEcho},
                                                        {"wrong", SignAnswer::kWrongToken},
                                                        {"other", SignAnswer::kOtherUser},
                                                        {"mute", SignAnswer::kMute},
                                                        {"late", SignAnswer::kLate}};
    for (const auto& [name, value] : names) {
        if (text == name) {
            *mode = value;
            return true;
        }
    }
    return false;
}

// Base 0 takes the notation from the prefix: "0x910C" is 37132 and "010" is 8. Text that does not
// begin with a number gives 0 without an error. "-1" wraps to 0xFFFFFFFF, which the callers that
// cast to int32_t turn back into -1.
uint32_t Number(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// One command of a script; false ends the script.
bool RunCommand(HallStandIn& hall, const std::string& text, uint32_t* line_no) {
    // Counted before anything can return, so blank and comment lines count too and the number in a
    // message is the line of the script.
    ++*line_no;
    std::istringstream in(text);
    std::vector<std::string> words;
    // Words are split at white space and there is no quoting. A word that begins with '#' ends the
    // line, while a '#' inside a word, as in "a#b", stays part of it.
    for (std::string word; in >> word;) {
        if (word[0] == '#') {
            break;
        }
        words.push_back(word);
    }
    if (words.empty()) {
        return true;
    }
    const std::string& verb = words[0];
    auto arg = [&](size_t i, const char* fallback) {
        return i < words.size() ? words[i] : std::string(fallback);
    };
    bool ok = true;
    if (verb == "end") {
        return false;
    } else if (verb == "wait") {
        // The waits leave `from` at 0 and so search from the first event of the run: an event that
        // came before the command satisfies it at once, and a second "wait sent 1" is met by the
        // same event as the first.
        int found;
        if (arg(1, "") == "copy") {
            // The limit stands one word later here than in "wait MESSAGE": in "wait copy 5 2000"
            // the type is 5 and the limit 2000 ms.
            found = hall.WaitForCopyData(Number(arg(2, "0")), Number(arg(3, "60000")));
        } else if (arg(1, "") == "sent") {
            const uint64_t type = Number(arg(2, "0"));
            found = hall.WaitForEvent(
                [type](const testbed::HallEvent& e) {
                    // `ok` is not looked at, so copy-data that the client's window did not take
                    // ends the wait as well.
                    return e.kind == testbed::HallEvent::Kind::kSent && e.copy_type == type;
                },
                Number(arg(3, "60000")));
        } else {
            uint32_t message = arg(1, "") == "hello" ? kMsgHallHello : Number(arg(1, "0"));
            found = hall.WaitForMessage(message, Number(arg(2, "60000")));
        }
        ok = found >= 0;
    } else if (verb == "sleep") {
        platform::Sleep(Number(arg(1, "0")));
    } else if (verb == "enter") {
        ok = hall.SendEnterData();
    } else if (verb == "looker" || verb == "details") {
        // Both records start as the own player's, so whatever is not set below is the own player's
        // value. "looker 2005 2" gives user 2005 at chair 2 with the looker flag set; details keep
        // the flag of the own record.
        PLAYER_INFO player = hall.OwnPlayer();
        player.user_id = static_cast<int32_t>(Number(arg(1, "2001")));
        player.chair = static_cast<int32_t>(Number(arg(2, "0")));
        player.look_on = verb == "looker" ? 1 : player.look_on;
        SetFieldText(player.name, platform::Utf8ToGbk("玩家" + std::to_string(player.user_id)));
        ok = verb == "looker" ? hall.SendLooker(player) : hall.SendPlayerDetails(player);
    } else if (verb == "left") {
        PLAYER_LEFT_RECORD left{};
        left.user_id = static_cast<int32_t>(Number(arg(1, "0")));
        left.chair = static_cast<int32_t>(Number(arg(2, "0")));
        // The defaults are values of this run, not texts, so they cannot go through arg. A script
        // may name another table or window to send a record that does not fit this client.
        left.table_no =
            words.size() > 3 ? static_cast<int32_t>(Number(words[3])) : hall.line().table_no;
        left.hall_window = words.size() > 4 ? Number(words[4]) : hall.hall_window();
        ok = hall.SendPlayerLeft(left);
    } else if (verb == "type13") {
        ok = hall.SendType13(testbed::Bytes(Number(arg(1, "16")), 0x13));
    } else if (verb == "raw") {
        // "raw 7 5" enciphers five bytes, padded to whole blocks; "raw 7 5 plain" sends the five
        // as they are, and a LENGTH of 0 makes an empty payload. Any other word in the place of
        // "plain" still enciphers.
        testbed::Bytes payload(Number(arg(2, "0")), 0xA5);
        ok = hall.SendCopyData(Number(arg(1, "1")), payload, arg(3, "") != "plain");
    } else if (verb == "sign") {
        // Holds no value until ParseSign succeeds, so the failure path must return before it is
        // used.
        testbed::SignAnswer mode;
        if (!ParseSign(arg(1, ""), &mode)) {
            Print("script line " + std::to_string(*line_no) + ": unknown sign answer");
            return false;
        }
        // A missing MS means 7000 again, also when --sign-delay gave a different delay at the
        // start.
        hall.SetSignAnswer(mode, Number(arg(2, "7000")));
    } else if (verb == "vanish") {
        hall.Vanish();
    } else if (verb == "kill") {
        hall.KillClient();
    } else {
        Print("script line " + std::to_string(*line_no) + ": unknown command '" + verb + "'");
        return false;
    }
    // A failed command is reported and the script goes on; the failure does not reach the
    // program's exit code.
    if (!ok) {
        Print("script line " + std::to_string(*line_no) + ": '" + text + "' failed");
    }
    return true;
}

bool ParseOwnRecord(const std::string& text, testbed::OwnRecord* out) {
    using testbed::OwnRecord;
    const std::pair<const char*, OwnRecord> names[] = {{"matching", OwnRecord::kMatching},
                                                       {"looker", OwnRecord::kLookerFlagDiffers},
                                                       {"chair", OwnRecord::kChairDiffers},
                                                       {"missing", OwnRecord::kMissing}};
    for (const auto& [name, value] : names) {
        if (text == name) {
            *out = value;
            return true;
        }
    }
    return false;
}

// The options before the command line's: a seat at table 1 of room 1 on the local server.
HallOptions DefaultOptions() {
    HallOptions options;
    // Keeps the folder after the run, so that the client's logs and output can be read;
    // HallOptions itself defaults to removing a folder made for the run.
    options.keep_run_folder = true;
    options.line.game_id = 1;
    options.line.server_host = "127.0.0.1";
    options.line.room_id = 1;
    options.line.user_id = 1001;
    options.line.table_no = 1;
    options.line.chair = 0;
    options.line.port = 21417;
    options.line.title = platform::Utf8ToGbk("Pelo 测试桌");
    options.level_list = platform::Utf8ToGbk("新手|入门|熟手|高手|大师");
    return options;
}

// Reads the program's arguments into the options; -1 to go on, else the exit code (usage
// and errors printed).
int ParseArguments(const std::vector<std::string>& args, HallOptions* out, std::string* script,
                   uint32_t* exit_wait) {
    HallOptions& options = *out;
    // value() moves i as well, so the word after an option is taken as its value even when it
    // looks like an option: "--title --port" sets the title to "--port".
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Ends the program with code 2 when nothing follows; no client has been started by then. A
        // call takes one more argument, so a branch may call it just once.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "pelo-hall: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return args[++i];
        };
        // The signed counterpart of Number: "-1" stays -1, "0x10" is 16, and text that is no
        // number becomes 0.
        auto number = [&] {
            return static_cast<int32_t>(std::strtol(value().c_str(), nullptr, 0));
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--root") {
            options.root = value();
        } else if (a == "--server") {
            options.line.server_host = value();
        } else if (a == "--port") {
            options.line.port = number();
        } else if (a == "--game") {
            options.line.game_id = number();
        } else if (a == "--room") {
            options.line.room_id = number();
        } else if (a == "--user") {
            options.line.user_id = number();
        } else if (a == "--table") {
            options.line.table_no = number();
        } else if (a == "--chair") {
            options.line.chair = number();
        } else if (a == "--look-on") {
            options.line.look_on = number();
        } else if (a == "--reconnect") {
            options.line.reconnect = number();
        } else if (a == "--field5") {
            options.line.hall_number = number();
        } else if (a == "--room-options") {
            options.line.room_options = number();
        } else if (a == "--room-configs") {
            options.line.room_configs = number();
        } else if (a == "--field15") {
            options.line.second_hall_number = number();
        } else if (a == "--title") {
            options.line.title = platform::Utf8ToGbk(value());
        } else if (a == "--fields") {
            options.fields = number();
        } else if (a == "--hall-key") {
            options.hall_key = value();
        } else if (a == "--packet-key") {
            options.packet_key = value();
        } else if (a == "--host-list-key") {
            options.host_list_key = value();
        } else if (a == "--web-base") {
            options.web_base = value();
        } else if (a == "--own-record") {
            std::string v = value();
            if (!ParseOwnRecord(v, &options.own_record)) {
                std::fprintf(stderr, "pelo-hall: unknown --own-record '%s'\n", v.c_str());
                return 2;
            }
        } else if (a == "--levels") {
            options.level_list = platform::Utf8ToGbk(value());
        } else if (a == "--sign") {
            if (!ParseSign(value(), &options.sign_answer)) {
                // value() has moved i, so args[i] is now the refused text, not "--sign".
                std::fprintf(stderr, "pelo-hall: unknown --sign '%s'\n", args[i].c_str());
                return 2;
            }
        } else if (a == "--sign-delay") {
            options.sign_delay_ms = static_cast<uint32_t>(number());
        } else if (a == "--no-enter") {
            options.send_enter = false;
        } else if (a == "--no-details") {
            options.answer_details = false;
        } else if (a == "--env") {
            std::string v = value();
            // The first '=' separates, so "A=b=c" sets A to "b=c" and "A=" sets it to an empty
            // text; "=x" has no name and is refused.
            size_t equals = v.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::fprintf(stderr, "pelo-hall: --env wants NAME=VALUE\n");
                return 2;
            }
            options.client_environment.emplace_back(v.substr(0, equals), v.substr(equals + 1));
        } else if (a == "--script") {
            *script = value();
        } else if (a == "--exit-wait") {
            *exit_wait = static_cast<uint32_t>(number());
        } else if (!a.empty() && a[0] == '-') {
            // Tested after the known options and before the client, so a client path that begins
            // with '-' lands here; written as "./-name" it gets past.
            std::fprintf(stderr, "pelo-hall: unknown option %s\n\n%s", a.c_str(), kUsage);
            return 2;
        } else if (options.client.empty()) {
            options.client = a;
        } else {
            std::fprintf(stderr, "pelo-hall: one client only\n");
            return 2;
        }
    }
    if (options.client.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

void PrintPrepared(HallStandIn& hall) {
    Print("run folder      " + hall.run_folder());
    Print("program folder  " + hall.program_folder());
    Print("hall folder     " + hall.hall_folder());
    Print("system folder   " + hall.system_folder() + "  ($PELO_SYSTEM_DIR)");
    Print("client output   " + hall.client_output());
    Print("hall key        " + hall.hall_key());
    Print("packet key      " + hall.packet_key());
    Print("host list key   " + hall.host_list_key());
    Print("hall window     " + std::to_string(hall.hall_window()));
    Print("command line    " + platform::GbkToUtf8(hall.command_line()));
    Print("client pid      " + std::to_string(hall.client_pid()));
}

// Runs the script's commands ('-': standard input); false when it cannot be read.
bool RunScript(HallStandIn& hall, const std::string& script) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (script != "-") {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "pelo-hall: cannot read %s\n", script.c_str());
            return false;
        }
        in = &file;
    }
    uint32_t line_no = 0;
    for (std::string line; std::getline(*in, line);) {
        // "end", an unknown command and an unknown sign answer all stop the reading, yet the
        // result stays true, so main goes on to wait for the client. False is kept for a script
        // that cannot be opened.
        if (!RunCommand(hall, line, &line_no)) {
            break;
        }
    }
    return true;
}

// The client's exit code, after at most `exit_wait` ms (then it is killed).
int WaitForClient(HallStandIn& hall, uint32_t exit_wait) {
    // Stands for "no exit code known"; main turns a value below 0 into 3.
    int code = -1;
    if (!hall.WaitClientExit(exit_wait, &code)) {
        Print("the client did not end in time; killed");
        hall.KillClient();
        // KillClient returns nothing, so a second wait, limited to 10 seconds, collects the exit
        // code.
        hall.WaitClientExit(10000, &code);
    }
    Print("client exited with code " + std::to_string(code));
    return code;
}

}  // namespace

// Code 2 stands for bad arguments, a failed start or an unreadable script, and 3 for a client
// without an exit code. The client's own code passes through, so a client that returns 2 or 3
// looks the same to the caller.
int main(int argc, char** argv) {
    HallOptions options = DefaultOptions();
    std::string script;
    uint32_t exit_wait = platform::kInfinite;
    const int parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), &options,
                                      &script, &exit_wait);
    if (parsed >= 0) {
        return parsed;
    }
    options.on_event = [](const testbed::HallEvent& event) {
        Print(testbed::DescribeEvent(event));
    };

    HallStandIn hall(options);
    std::string error;
    if (!hall.Start(&error)) {
        std::fprintf(stderr, "pelo-hall: %s\n", error.c_str());
        return 2;
    }
    PrintPrepared(hall);
    if (!script.empty() && !RunScript(hall, script)) {
        // The client is already running when the script is opened, so it is ended here instead of
        // being waited for.
        hall.KillClient();
        return 2;
    }
    const int code = WaitForClient(hall, exit_wait);
    return code < 0 ? 3 : code;
}
