#include "app/Options.h"

#include "engine/CryptEngine.h"
#include "settings/SetData.h"

namespace qn {

int RunCommandLine(const std::vector<std::string>& args, JobObserver* observer, ConsoleOptions* console)
{
    g_pSetData = new CSetData;
    int status = EXIT_REFUSED;
    switch (ReadCommandOptions(args, console)) {
    case OptionsResult::HelpShown:
        status = EXIT_DONE;
        break;
    case OptionsResult::Refused:
        status = EXIT_REFUSED;
        break;
    case OptionsResult::RunJob: {
        CCryptEngine engine;
        if (console && console->toStream) engine.SetPlainStream(console->stream);
        if (observer) observer->JobStarting(engine);
        engine.RunJob();
        if (observer) observer->JobEnded(engine);
        // Only a job that reached its end state finished; an error, a stop
        // or a declined overwrite leaves it elsewhere.
        status = engine.GetState() == ES_FINISHED ? EXIT_DONE : EXIT_JOB_FAILED;
        break;
    }
    }
    // Deleting the record writes the settings back, after every run.
    delete g_pSetData;
    g_pSetData = nullptr;
    return status;
}

}  // namespace qn
