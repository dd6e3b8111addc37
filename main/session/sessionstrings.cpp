/*
 * Holds the English texts of the session classes under fixed numbers and picks the name of a
 * controller model from them. RegisterSessionStrings() hands the table over, after which LoadStr()
 * finds a text by its number. The numbers are the only tie between the table and the code that
 * loads the texts, so a changed number has to change at its callers too.
 */
#include "main/session/sessionstrings.h"

#include "platform/resstrings.h"

void cv::RegisterSessionStrings()
{
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // repeated calls cost next to nothing. The lambda returns a value only to give the static
    // something to hold.
    static const bool done = [] {
        // Callers rely on the exact form of some texts. RelayRefusalText() replaces the "%d" of
        // 50386 with the code, and the set-up dialogue appends the department's short name and
        // five dots to 49910, which therefore ends in a blank.
        RegisterStrings({
            // Set-up form.
            {49931, u"Starting CORVALIN in %d seconds from now"},
            {49935, u"Get Date and Time....."},
            {49939, u"Get Hardware Key....."},
            {49937, u"Get Implementation Number....."},
            {49938, u"Get Password....."},
            {49936, u"Get Connected Departments....."},
            {49910, u"Loading Department "},
            {49909, u"Loading Graph Buffers....."},
            {49934, u"Checking Data-Buffer Settings....."},
            {49933, u"Waiting for Initialisation ....."},
            {49932, u"Setup Connection ....."},
            {49912, u"Invalid time/date recieved."},
            {49762, u"No data-buffer settings can be retrieved"},
            {49899, u"Communication Settings"},
            {49898, u"Skip Setup-delay"},
            {49897, u"Exit Corvalin"},
            {49896, u"Help"},
            {49785, u"For info: Contact your local distributor"},
            {49991, u"Error"},
            {49940, u"Warning"},
            {49913, u"Information"},
            // Connection.
            {49798, u"Making Modem Connection"},
            {49797, u"Modem Connection Failed"},
            {49895, u"Still %d seconds Carrier-HoldTime"},
            {49787, u"Making TCP/IP Connection"},
            {49786, u"TCP/IP error: %d -> %s"},
            {50101, u"The controller did not answer."},
            {50102, u"The connection was closed by the other side."},
            // The relay server's refusals, as CVServerLink reports them
            // (short enough for the set-up's one-line caption).
            {50381, u"The relay server refused the login: wrong user name or password."},
            {50382, u"The relay server refused the login: no rights to this device."},
            {50383, u"The relay server refused: the device is used by another user."},
            {50384, u"The relay server refused: the device is offline."},
            {50385, u"The relay server refused: it has no free port."},
            {50386, u"The relay server refused the connection (answer %d)."},
            // Password.
            {49892, u"Password"},
            {49911, u"Enter Password?"},
            {49914, u"Maximum 16 character are allowed."},
            {50387, u"The controller has taken the new password."},
            {50388, u"The controller did not take the new password. The old password stays valid."},
            // Alarms.
            {49908, u"ALARM-CLEAR"},
            {49907, u"ALARM-OFF"},
            {49906, u"ALARM-ON"},
            {49905, u"ALARM-TEST"},
            {49904, u"TimeOut"},
            {49903, u"Alarm Unknown"},
            {49902, u"TIMEOUT-CLEAR"},
            {49901, u"TIMEOUT-OFF"},
            {49900, u"TIMEOUT-ON"},
            // Communication settings.
            {49755, u"Invalid ID-number"},
            {49756, u"ID-number not found"},
            {49784, u"No local IP address !!\n\nAllowed ranges:\nlocalhost or 127.0.0.1\n10.0.0.1-10.255.255.254\n"
                    u"172.16.0.1-172.31.255.254\n192.168.0.1-192.168.255.254"},
            // Model names.
            {49925, u"CVC-35"},
            {49924, u"DVX-35"},
            {49922, u"KQM-35"},
            {49921, u"TJQ-35"},
            {49923, u"DVX-55"},
            {49920, u"NLW-55"},
            {49919, u"QH-71"},
            {49918, u"WJD-35"},
            {49917, u"GWZ-55"},
            {49916, u"KQM-55"},
            {49794, u"DVX-85"},
            {49780, u"JVR-55"},
            {49779, u"JVR-65"},
            {49777, u"XYJ-37"},
            {49776, u"FKZ-55"},
            {49759, u"YHF-65"},
            {49749, u"GKR-65"},
            {49748, u"WXN-65"},
            {49758, u"R-DOCK"},
            {49757, u"T-MANOR"},
            {49915, u"UNKNOWN"},
        });
        return true;
    }();
    (void)done;
}

QString cv::ModelName(uint8_t model)
{
    RegisterSessionStrings();
    // The position is the model code and the text numbers follow no order: code 4 gives 49923,
    // "DVX-55", and code 10 gives 49794, "DVX-85". An entry put in the middle would shift the
    // names of all codes behind it.
    static const int ids[] = {49925, 49924, 49922, 49921, 49923, 49920, 49919, 49918, 49917,
                              49916, 49794, 49780, 49779, 49777, 49776, 49759, 49749, 49748};
    // The 18 entries cover codes 0 to 17; the bound follows the array when a name is appended.
    if (model < sizeof(ids) / sizeof(ids[0]))
        return LoadStr(ids[model]);
    // 100 and 101 lie far outside the array and are matched singly.
    if (model == 100)
        return LoadStr(49758);
    if (model == 101)
        return LoadStr(49757);
    // Reached by 18 to 99 and by 102 to 255.
    return LoadStr(49915);
}
