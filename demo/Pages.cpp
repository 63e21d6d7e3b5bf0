/*
 * Builds pages and small replies as strings in memory, and holds the escaping and parsing helpers
 * they share. Zone ids and account names arrive as request text and go through ParseZoneId,
 * HtmlEscape or UrlEncode, depending on where they land. In the browser the login page leads to
 * the boot page and that to the game page, with zone and account handed on in the address, and the
 * game page links back to the login. FlashDownloadAddress makes an address that FlashCheckPage can
 * redirect to. The functions share only constants, so they need no lock and no order of calls.
 */
#include "Pages.h"

#include <array>
#include <charconv>

namespace demo {
namespace {

// One row of the zone table. The views point at string literals, so a copied row stays valid for
// the whole run.
struct Zone {
    // Both the key ZoneName searches for and the radio value the login form sends on. Must be
    // positive, because ParseZoneId uses 0 for "no zone".
    int id;
    std::string_view name;
    std::string_view load;  // crowd label shown on the zone card
    // The login page's style sheet has rules for ok, busy, hot and new; a value without a rule
    // there would show the label with no background.
    std::string_view css;   // colour class of that label
};

// The order here is the order of the cards. Ids must run from 1 up to the number of rows, since
// LoginPage preselects the zone whose id equals the size. If the size is raised without adding a
// row, the array is filled up with a row of id 0 and empty texts. The banner, the news and the
// recommendation on the login page name zone 6 in fixed text and do not follow this table.
constexpr std::array<Zone, 6> kZones{{
    {1, "星河初启", "流畅", "ok"},
    {2, "澜海长歌", "流畅", "ok"},
    {3, "云阙天城", "繁忙", "busy"},
    {4, "霜月孤城", "繁忙", "busy"},
    {5, "烬火龙渊", "火爆", "hot"},
    {6, "星澜之巅", "新服", "new"},
}};

// Where the stalling page stops sending: after the banner, before the login panel.
constexpr std::string_view kStallMark = "<!--panel-->";

// Shared look of the small pages.
constexpr std::string_view kSmallPageStyle = R"HTML(<style>
html,body{margin:0;height:100%;overflow:hidden}
body{font:14px/1.6 "Noto Sans CJK SC","Microsoft YaHei","微软雅黑",sans-serif;color:#e9e4d4;
background:radial-gradient(ellipse at 50% 30%,#22306a 0,#0d1330 60%,#070a1c 100%)}
.box{position:absolute;left:50%;top:50%;width:480px;margin:-120px 0 0 -240px;padding:24px 28px;
box-sizing:border-box;border:1px solid rgba(232,198,117,.55);border-radius:8px;
background:rgba(10,14,38,.78);box-shadow:0 0 24px rgba(111,211,255,.18)}
h1{margin:0 0 10px;font-size:22px;color:#f3d58c;letter-spacing:2px}
p{margin:6px 0}
.dim{color:#9aa3c4;font-size:12px}
b{color:#fff2c9}
</style>)HTML";

}  // namespace

// Percent-encodes byte by byte, so a UTF-8 character becomes several groups: 区 (E5 8C BA) turns
// into %E5%8C%BA. A space becomes %20, not a plus sign. The result holds only letters, digits,
// "-_.~" and percent signs, so it can neither split a query nor end a quoted script string; the
// boot page relies on both. Encoding a value twice would encode the percent signs again.
std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and c >>
    // 4 would index before the start of kHex.
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half of the byte goes first: '/' is 0x2F, which gives '2' and then 'F'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Escapes text for element content and for quoted attribute values; both quote characters are
// covered because GamePage puts the account inside value="...". A single pass over the input means
// the ampersands it writes are not escaped again, so a<b gives a&lt;b. Bytes of multi-byte UTF-8
// characters match no case and pass unchanged. Inside a script this is the wrong tool, as browsers
// do not decode entities there; UrlEncode serves that place.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    // Only a lower bound: each escaped character makes the result longer, and the string then
    // grows by itself.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Returns an empty view for an unknown id, 0 included, and callers use that emptiness as the test
// for an existing zone. A found name refers to static data, so it can be kept without a copy.
std::string_view ZoneName(int zone) {
    for (const Zone& z : kZones) {
        if (z.id == zone)
            return z.name;
    }
    return {};
}

// Returns the zone number, or 0 for text that is not a plain positive number. It does not ask
// whether the zone exists: "7" gives 7 although the table ends at 6, and callers that care check
// ZoneName as well. Leading zeros are accepted, so "007" also gives 7.
int ParseZoneId(std::string_view text) {
    // Four characters allow at most 9999, so the conversion below cannot overflow an int.
    if (text.empty() || text.size() > 4)
        return 0;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters: "6x" converts to 6 but stops before the x.
    // from_chars skips no white space and takes no plus sign, so " 6" and "+6" fail as well, while
    // "-6" converts and falls to the sign check.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return 0;
    return value;
}

// Joins two fixed halves of the page around the zone cards made from kZones. The result depends on
// no request data, so repeated calls give the same text; query parameters such as play, back and
// gamefault are read by the page's own script in the browser.
std::string LoginPage() {
    std::string zones;
    for (const Zone& z : kZones) {
        const std::string id = std::to_string(z.id);
        zones += "<label class=\"zone\"><input type=\"radio\" name=\"zone\" value=\"" + id + "\"";
        // Preselects the last zone, here 6, by comparing its id with the number of rows. If no id
        // matched, no card would be checked and the script would fall back to zone 1.
        if (z.id == static_cast<int>(kZones.size()))
            zones += " checked";
        // The table texts go in without HtmlEscape, so they must not contain markup characters.
        zones += "><span class=\"card\"><em>" + id + "区</em> " + std::string(z.name) +
                 "<i class=\"" + std::string(z.css) + "\">" + std::string(z.load) +
                 "</i></span></label>\n";
    }

    // This half must end inside the open zones element, since the cards follow directly. The panel
    // comment in it is not decoration: LoginPageHead and LoginPageTail cut the page there, and its
    // first occurrence counts.
    std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta http-equiv="X-UA-Compatible" content="IE=edge">
<title>星澜录 - 账号登录</title>
<style>
html,body{margin:0;padding:0;width:847px;height:487px;overflow:hidden}
body{position:relative;font:13px/1.5 "Noto Sans CJK SC","Microsoft YaHei","微软雅黑",sans-serif;
color:#e9e4d4;background:#0a0f2a;
background:radial-gradient(1px 1px at 23px 31px,#fff,rgba(255,255,255,0)) 0 0/173px 127px,
radial-gradient(1px 1px at 97px 83px,rgba(200,225,255,.9),rgba(200,225,255,0)) 0 0/211px 149px,
radial-gradient(1.5px 1.5px at 61px 17px,rgba(255,240,200,.8),rgba(255,240,200,0)) 0 0/257px 191px,
radial-gradient(circle at 18% 22%,rgba(255,255,255,.9) 0,rgba(255,255,255,0) 1.5px),
radial-gradient(circle at 36% 64%,rgba(255,255,255,.7) 0,rgba(255,255,255,0) 1.2px),
radial-gradient(circle at 8% 78%,rgba(255,255,255,.8) 0,rgba(255,255,255,0) 1.2px),
radial-gradient(circle at 44% 12%,rgba(255,255,255,.8) 0,rgba(255,255,255,0) 1px),
radial-gradient(circle at 28% 40%,rgba(180,220,255,.9) 0,rgba(180,220,255,0) 1.5px),
radial-gradient(ellipse at 24% 46%,rgba(86,64,170,.55) 0,rgba(86,64,170,0) 55%),
radial-gradient(ellipse at 70% 90%,rgba(30,120,170,.35) 0,rgba(30,120,170,0) 60%),
linear-gradient(160deg,#141a46 0,#0b1030 55%,#070a1e 100%)}
a{color:#8fd8ff;text-decoration:none}
a:hover{color:#c7ecff}
#banner{position:absolute;left:0;top:0;width:440px;height:487px}
#event{position:absolute;left:46px;top:34px;width:350px;height:150px;box-sizing:border-box;padding:22px 24px;
border:1px solid rgba(232,198,117,.55);border-radius:8px;overflow:hidden;
background:radial-gradient(circle at 82% 38%,rgba(255,236,180,.95) 0,rgba(255,200,110,.5) 3px,rgba(255,200,110,0) 40px),
radial-gradient(ellipse at 80% 40%,rgba(120,90,220,.7) 0,rgba(120,90,220,0) 70%),
linear-gradient(135deg,#27306e 0,#161c4a 60%,#0f1538 100%)}
#event .kind{display:inline-block;padding:0 8px;font-size:12px;color:#3a2306;border-radius:3px;background:#f3d58c}
#event .head{margin-top:10px;font:700 30px/1.2 "Noto Serif CJK SC","STKaiti","楷体",serif;color:#f3d58c;
letter-spacing:4px;text-shadow:0 0 12px rgba(243,213,140,.45),0 2px 0 #5a3c10}
#event .when{margin-top:8px;color:#bfc8ec;font-size:13px;letter-spacing:1px}
#news{position:absolute;left:46px;top:204px;width:350px;padding:12px 16px;box-sizing:border-box;
border:1px solid rgba(232,198,117,.35);border-radius:6px;background:rgba(8,12,34,.6)}
#news h2{margin:0 0 6px;font-size:14px;color:#f3d58c;font-weight:700;letter-spacing:2px}
#news ul{margin:0;padding:0;list-style:none}
#news li{height:26px;line-height:26px;border-top:1px dashed rgba(255,255,255,.08);white-space:nowrap;overflow:hidden}
#news li span{float:right;color:#7e88ad;font-size:12px}
#news li b{color:#ff9d5c;font-weight:400;margin-right:6px}
#links{position:absolute;left:46px;top:384px;width:350px;font-size:12px;text-align:center}
#links a{display:inline-block;width:80px;height:28px;line-height:28px;margin:0 2px;color:#cfd5ee;
border:1px solid #2f3968;border-radius:4px;background:rgba(16,22,58,.8)}
#links a:hover{border-color:#6a78b8;color:#fff}
#copy{position:absolute;left:46px;top:446px;font-size:11px;color:#5f6890}
#panel{position:absolute;left:456px;top:20px;width:366px;height:447px;padding:18px 24px;box-sizing:border-box;
border:1px solid rgba(232,198,117,.6);border-radius:8px;background:rgba(9,13,36,.86);
box-shadow:0 0 0 4px rgba(232,198,117,.08),0 0 26px rgba(111,211,255,.16)}
#panel h2{margin:0 0 12px;font-size:18px;color:#f3d58c;letter-spacing:4px;text-align:center;font-weight:700}
.field{position:relative;margin-bottom:10px}
.field label{position:absolute;left:12px;top:8px;width:36px;color:#9aa3c4}
.field input{width:100%;height:36px;padding:0 12px 0 52px;box-sizing:border-box;font:inherit;font-size:14px;
color:#fff;border:1px solid #3a4577;border-radius:4px;background:#11183e;outline:none}
.field input:focus{border-color:#e8c675;box-shadow:0 0 6px rgba(232,198,117,.45)}
#zonehead{margin:2px 0 6px;color:#9aa3c4}
#zonehead span{float:right;font-size:12px;color:#5f6890}
#zones{overflow:hidden;margin-bottom:8px}
.zone{float:left;width:50%;box-sizing:border-box;padding:0 3px 6px;cursor:pointer}
.zone input{position:absolute;opacity:0;width:0;height:0}
.card{display:block;position:relative;height:30px;line-height:30px;padding:0 8px;border:1px solid #2f3968;
border-radius:4px;background:#10163a;color:#cfd5ee;white-space:nowrap}
.card em{font-style:normal;color:#f3d58c}
.card i{position:absolute;right:6px;top:7px;height:16px;line-height:16px;padding:0 4px;font-style:normal;
font-size:11px;border-radius:3px}
.card i.ok{background:#1f6b45;color:#c9ffe1}
.card i.busy{background:#7a5b17;color:#ffe9b0}
.card i.hot{background:#8c2a1f;color:#ffd3c9}
.card i.new{background:#1d5d8c;color:#d4efff}
.zone:hover .card{border-color:#6a78b8}
.zone input:checked+.card{border-color:#e8c675;background:#1d2456;box-shadow:inset 0 0 8px rgba(232,198,117,.35)}
#opts{height:20px;margin-bottom:8px;color:#9aa3c4;font-size:12px}
#opts a{float:right}
#msg{height:18px;margin-bottom:4px;color:#ff8c7a;font-size:12px;text-align:center}
#enter{display:block;width:100%;height:44px;font:700 18px/44px "Noto Serif CJK SC","Microsoft YaHei",serif;
letter-spacing:6px;color:#3a2306;border:1px solid #f8e3a6;border-radius:5px;cursor:pointer;
background:linear-gradient(#ffe7a3,#e0b452 55%,#c48f2c);box-shadow:0 0 12px rgba(232,198,117,.45)}
#enter:hover{background:linear-gradient(#fff0c4,#eac068 55%,#d09a33)}
#enter:active{background:linear-gradient(#c48f2c,#e0b452)}
#foot{margin-top:10px;text-align:center;font-size:12px;color:#7e88ad}
</style>
</head>
<body>
<div id="banner">
<div id="event">
<span class="kind">新服开启</span>
<div class="head">星澜之巅 火爆开服</div>
<div class="when">6区 · 12月15日 10:00 · 首充好礼三重送</div>
</div>
<div id="news">
<h2>游戏公告</h2>
<ul>
<li><b>[新服]</b>6区「星澜之巅」今日 10:00 火爆开启<span>12-15</span></li>
<li><b>[活动]</b>星辰秘境限时开放，双倍经验<span>12-12</span></li>
<li><b>[更新]</b>澜海副本调整与职业平衡说明<span>12-09</span></li>
<li><b>[维护]</b>12月9日 6:00-8:00 全服例行维护<span>12-08</span></li>
</ul>
</div>
<div id="links"><a href="javascript:void(0)">官网首页</a><a href="javascript:void(0)">充值中心</a><a href="javascript:void(0)">游戏论坛</a><a href="javascript:void(0)">客服中心</a></div>
<div id="copy">演示平台 · 仅供本机测试使用</div>
</div>
<!--panel-->
<form id="panel" action="#" onsubmit="return enterGame()" autocomplete="off">
<h2>账号登录</h2>
<div class="field"><label for="account">账号</label><input id="account" name="account" maxlength="32" placeholder="请输入游戏账号"></div>
<div class="field"><label for="password">密码</label><input id="password" name="password" type="password" maxlength="32" placeholder="演示平台不校验密码"></div>
<div id="zonehead">选择服务器<span>推荐：6区</span></div>
<div id="zones">
)HTML";
    page += zones;
    // enterGame returns false on each path, so the form is not submitted and the password, which
    // the script does not read, stays out of the address. Storage calls sit in try blocks because
    // a browser may refuse them, and entering the game must still work. The saved account is
    // filled in while the page loads; the play timer fires 300 ms later and overwrites it. A right
    // press can send rclick twice, once for mousedown and once for contextmenu, and no-store keeps
    // repeated reports from being answered out of the cache.
    page += R"HTML(</div>
<div id="opts"><label><input type="checkbox" id="remember" checked> 记住账号</label><a href="javascript:void(0)">忘记密码？</a></div>
<div id="msg"></div>
<button id="enter" type="submit">进入游戏</button>
<div id="foot">还没有账号？<a href="javascript:void(0)">立即注册</a> · <a id="airboot" href="javascript:void(0)" onclick="return airBoot()">桌面客户端</a></div>
</form>
<script>
function enterGame() {
    var account = document.getElementById('account').value.replace(/^\s+|\s+$/g, '');
    var msg = document.getElementById('msg');
    if (!account) {
        msg.innerHTML = '请输入账号';
        document.getElementById('account').focus();
        return false;
    }
    msg.innerHTML = '';
    var zone = document.querySelector('input[name=zone]:checked');
    var zoneId = zone ? zone.value : '1';
    try {
        if (document.getElementById('remember').checked) localStorage.setItem('hxz_account', account);
        else localStorage.removeItem('hxz_account');
    } catch (e) {}
    var more = '';
    if (param('gamefault')) more += '&fault=' + encodeURIComponent(param('gamefault'));
    if (param('back')) more += '&back=' + encodeURIComponent(param('back'));
    location.href = '/hxz/zelkor_gameboot.php?zoneid=' + encodeURIComponent(zoneId) +
        '&account=' + encodeURIComponent(account) + more;
    return false;
}
function param(name) {
    var m = new RegExp('[?&]' + name + '=([^&#]*)').exec(location.search);
    return m ? decodeURIComponent(m[1]) : '';
}
// Unattended runs enter the game by themselves once the page is up.
if (param('play')) {
    setTimeout(function () {
        document.getElementById('account').value = param('play');
        enterGame();
    }, 300);
}
// The desktop client boots from its own page; the launcher hands that address to its updater.
function airBoot() {
    var zone = document.querySelector('input[name=zone]:checked');
    location.href = '/hxz/zelkor_airgameboot.php?pid=6072&qid=' +
        encodeURIComponent(zone ? zone.value : '1') + '&thisdomain=' + encodeURIComponent(location.host);
    return false;
}
try {
    var saved = localStorage.getItem('hxz_account');
    if (saved) document.getElementById('account').value = saved;
} catch (e) {}
// Mouse presses tell the platform which buttons reach the page (/hxz/login/count shows them).
function report(what) {
    try { fetch('/hxz/login/' + what, {cache: 'no-store'}); } catch (e) {}
}
document.addEventListener('mousedown', function (e) {
    if (e.button === 2) report('rclick');
    else if (e.button === 0) report('lclick');
}, true);
document.addEventListener('contextmenu', function () { report('rclick'); }, true);
</script>
</body>
</html>
)HTML";
    return page;
}

// Returns the part before the mark, or the whole page if the mark is absent. The view points into
// the argument, so the page string must outlive it; a temporary passed here would leave it
// dangling.
std::string_view LoginPageHead(const std::string& page) {
    std::string_view all(page);
    return all.substr(0, all.find(kStallMark));
}

// Starts at the mark itself, so head followed by tail gives the page back without loss or overlap.
// Without a mark the tail is empty, which matches the head being the whole page. The same lifetime
// rule applies as for LoginPageHead.
std::string_view LoginPageTail(const std::string& page) {
    std::string_view all(page);
    const auto at = all.find(kStallMark);
    // The npos test is needed because substr throws std::out_of_range for a start beyond the end.
    return at == std::string_view::npos ? std::string_view() : all.substr(at);
}

// Shows zone and account, then moves on to the game page after 600 ms. passOn is appended to that
// address unchanged, inside a single-quoted script string, so the caller must hand it over already
// encoded and, unless it is empty, with its leading "&".
std::string GameBootPage(std::string_view zoneId, std::string_view account,
                         std::string_view passOn) {
    const int zone = ParseZoneId(zoneId);
    std::string zoneText;
    if (zone > 0) {
        zoneText = std::to_string(zone);
        zoneText += "区";
        // A well-formed number outside the table still counts as a zone and shows without a name:
        // "7" gives 7区, "6" gives 6区 星澜之巅.
        if (!ZoneName(zone).empty()) {
            zoneText += ' ';
            zoneText += ZoneName(zone);
        }
    } else {
        // Reached for text such as "", "0", "6x" or "12345". The raw request text is shown here,
        // hence the escaping.
        zoneText = "未知区服（";
        zoneText += HtmlEscape(zoneId);
        zoneText += "）";
    }
    std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>星澜录 - 正在进入游戏</title>
)HTML";
    page += kSmallPageStyle;
    page += R"HTML(</head><body><div class="box">
<h1>正在进入游戏</h1>
<p>区服：<b id="zone">)HTML";
    // Already safe for HTML at this point: digits, table text or escaped input. Escaping it again
    // would show the entities literally.
    page += zoneText;
    page += R"HTML(</b></p>
<p>账号：<b id="account">)HTML";
    page += HtmlEscape(account);
    page += R"HTML(</b></p>
<p class="dim">游戏正在启动，请稍候……</p>
</div>
<script>
setTimeout(function () { location.replace(')HTML";
    // Sends the parsed number rather than the request text, so "007" travels on as 7 and an
    // unusable id as an empty value, which GamePage then shows as unknown. Zone "6" with account
    // "a b" gives /hxz/game.php?zoneid=6&account=a%20b. location.replace drops this page from the
    // history, so the browser's back button does not land here and start the game again.
    page += "/hxz/game.php?zoneid=" + UrlEncode(zone > 0 ? std::to_string(zone) : "") +
            "&account=" + UrlEncode(account) + std::string(passOn);
    page += R"HTML('); }, 600);
</script>
</body></html>
)HTML";
    return page;
}

// Builds the game page with its canvas scene and command buttons. back is a delay in milliseconds
// after which the page returns to the login by itself; text that is not a positive number turns
// this off. animated chooses between a scene that keeps redrawing and one drawn only at load and
// on resize.
std::string GamePage(std::string_view zoneId, std::string_view account, std::string_view back,
                     bool animated) {
    const int zone = ParseZoneId(zoneId);
    // Written back from the number, so it holds digits or nothing and needs no escaping in the two
    // places that use it.
    const std::string zoneText = zone > 0 ? std::to_string(zone) : std::string();
    std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta http-equiv="X-UA-Compatible" content="IE=edge">
<title>星澜录</title>
<style>
html,body{margin:0;height:100%;overflow:hidden;background:#05081a}
body{font:13px/1.5 "Noto Sans CJK SC","Microsoft YaHei","微软雅黑",sans-serif;color:#e9e4d4}
#world{position:absolute;left:0;top:0;width:100%;height:100%;display:block}
#hud{position:absolute;left:10px;top:10px;padding:8px 12px;border:1px solid rgba(232,198,117,.5);
border-radius:6px;background:rgba(9,13,36,.8)}
#hud b{color:#f3d58c}
#bar{position:absolute;left:10px;bottom:10px;right:10px;padding:8px 10px;border:1px solid rgba(232,198,117,.5);
border-radius:6px;background:rgba(9,13,36,.85)}
#bar button,#bar a{display:inline-block;height:26px;line-height:26px;margin:2px 4px 2px 0;padding:0 10px;
font:inherit;color:#3a2306;border:1px solid #f8e3a6;border-radius:4px;cursor:pointer;text-decoration:none;
background:linear-gradient(#ffe7a3,#e0b452 55%,#c48f2c)}
#bar a{color:#cfd5ee;border-color:#2f3968;background:#10163a}
#bar input{width:90px;height:24px;margin-right:4px;padding:0 6px;font:inherit;color:#fff;
border:1px solid #3a4577;border-radius:4px;background:#11183e}
</style></head><body>
<canvas id="world"></canvas>
<div id="hud">区服：<b id="zone">)HTML";
    page += zone > 0 ? zoneText + "区" : std::string("未知");
    page += R"HTML(</b> 角色：<b id="player">)HTML";
    page += HtmlEscape(account);
    page += R"HTML(</b> 大小：<b id="size"></b></div>
<div id="bar">
<button id="fixed" onclick="send('screen=1280*720')">固定 1280×720</button>
<button id="full" onclick="send('screen=full')">全屏</button>
<button id="free" onclick="send('screen=0*0')">自由大小</button>
<input id="name" maxlength="16" placeholder="角色名" value=")HTML";
    // The same escaped account serves as element text above and as an attribute value here;
    // without the quote escapes a double quote in the name would end the attribute.
    page += HtmlEscape(account);
    page += R"HTML("><input id="server" maxlength="4" placeholder="区服" value=")HTML";
    page += zoneText;
    // The fixed buttons pass ready-made queries, while sendPlayer encodes what was typed so that
    // "&" or "=" in a name stays part of the value. Star positions are stored as fractions of the
    // canvas, which lets the scene fit any window size without new random numbers. This piece
    // stops inside the body of frame, so the next appended lines still belong to that function.
    page += R"HTML("><button id="setname" onclick="sendPlayer()">设置角色与区服</button>
<button id="restart" onclick="send('restart=1')">重启助手</button>
<a id="back" href="/hxz/login/index.php">返回登录</a>
</div>
<script>
// Commands reach the launcher as new-window requests on client_command.html.
function send(query) {
    try { window.open('client_command.html?' + query, '_blank'); } catch (e) {}
    return false;
}
function sendPlayer() {
    return send('server=' + encodeURIComponent(document.getElementById('server').value) +
        '&playername=' + encodeURIComponent(document.getElementById('name').value));
}
var canvas = document.getElementById('world'), ctx = canvas.getContext('2d');
var stars = [], t = 0;
for (var i = 0; i < 160; i++) stars.push([Math.random(), Math.random(), Math.random() * 1.5 + .3]);
function frame() {
    var w = canvas.width = window.innerWidth, h = canvas.height = window.innerHeight;
    document.getElementById('size').innerHTML = w + '×' + h;
    var g = ctx.createRadialGradient(w * .5, h * .4, 0, w * .5, h * .4, Math.max(w, h) * .7);
    g.addColorStop(0, '#22306a'); g.addColorStop(.6, '#0d1330'); g.addColorStop(1, '#05081a');
    ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
    for (var i = 0; i < stars.length; i++) {
        var s = stars[i], a = .5 + .5 * Math.sin(t / 20 + i);
        ctx.fillStyle = 'rgba(255,244,214,' + a.toFixed(2) + ')';
        ctx.fillRect(s[0] * w, s[1] * h, s[2], s[2]);
    }
    ctx.strokeStyle = 'rgba(243,213,140,.8)'; ctx.lineWidth = 2;
    ctx.beginPath(); ctx.arc(w / 2, h * .45, 40 + 6 * Math.sin(t / 15), 0, Math.PI * 2); ctx.stroke();
    ctx.fillStyle = '#f3d58c'; ctx.font = '700 28px serif'; ctx.textAlign = 'center';
    ctx.fillText('星澜录', w / 2, h * .45 + 10);
    t++;
)HTML";
    // Placed as the last statement of frame, so each drawing schedules the next one 50 ms later,
    // at most about 20 a second, and slow drawings cannot pile up.
    page += animated ? "    setTimeout(frame, 50);\n" : "";
    page += R"HTML(}
)HTML";
    // Without the timer nothing else would redraw after a size change, leaving the old scene and
    // the old size in the display. The animated page picks up the new size with its next frame.
    page += animated ? "" : "window.addEventListener('resize', frame);\n";
    // Starts the timer chain in the animated page and makes the one initial drawing in the still
    // page.
    page += "frame();\n";
    int backMs = 0;
    const auto [end, ec] = std::from_chars(back.data(), back.data() + back.size(), backMs);
    // The whole text must be a number that fits an int: "1500" sets a timer of 1500 ms, while "",
    // "15s", "0", "-5" and "99999999999" set none.
    if (ec == std::errc() && end == back.data() + back.size() && backMs > 0) {
        // Clicking the link takes the same way as a user would and keeps the target in one place.
        // The link carries no play parameter, so an unattended run stops at the login page instead
        // of entering the game again.
        page += "setTimeout(function () { document.getElementById('back').click(); }, " +
                std::to_string(backMs) + ");\n";
    }
    page += R"HTML(</script>
</body></html>
)HTML";
    return page;
}

// The target of the game page's window.open calls, for the case that a window really loads it: the
// page closes itself at once. The try block keeps a refused close from raising a script error.
std::string ClientCommandPage() {
    return R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>client command</title></head>
<body><script>try { window.close(); } catch (e) {}</script></body></html>
)HTML";
}

// Takes only the zone number from the request; unusable text shows as unknown and never reaches
// the page itself. A number outside the table is shown as given, without a name check.
std::string AirGameBootPage(std::string_view zoneId) {
    const int zone = ParseZoneId(zoneId);
    return std::string(R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>星澜录 - 桌面客户端</title>
)HTML") + std::string(kSmallPageStyle) +
           R"HTML(</head><body><div class="box">
<h1>桌面客户端</h1>
<p>区服：<b id="zone">)HTML" +
           (zone > 0 ? std::to_string(zone) + "区" : std::string("未知")) +
           R"HTML(</b></p>
<p class="dim">请使用桌面客户端进入游戏。</p>
</div></body></html>
)HTML";
}

// Runs alert, confirm, prompt and window.open one after the other once the page has loaded. Each
// call blocks until it is answered and its result is written only afterwards, so a dialog that
// never returns can be told by the entries still reading 未调用.
std::string DialogsPage() {
    // The title changes as the last step and so marks the whole sequence as finished. put replaces
    // "&" before "<"; the other way round would escape the ampersand of its own &lt; again. A
    // cancelled prompt shows as null, and a window.open that yields no window shows as blocked.
    return std::string(R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>星澜录 - 对话框测试</title>
)HTML") + std::string(kSmallPageStyle) +
           R"HTML(</head><body><div class="box">
<h1>对话框测试</h1>
<p>alert：<b id="alert">未调用</b></p>
<p>confirm：<b id="confirm">未调用</b></p>
<p>prompt：<b id="prompt">未调用</b></p>
<p>window.open：<b id="open">未调用</b></p>
</div>
<script>
function put(id, text) { document.getElementById(id).innerHTML = String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;'); }
window.onload = function () {
    alert('星澜录：这是一个 alert 对话框');
    put('alert', '已返回');
    put('confirm', confirm('星澜录：这是一个 confirm 对话框'));
    put('prompt', prompt('星澜录：这是一个 prompt 对话框', '默认值'));
    var w = null;
    try { w = window.open('/hxz/login/index.php?from=dialogs', '_blank', 'width=400,height=300'); } catch (e) {}
    put('open', w ? '已打开' : '被拦截');
    document.title = '星澜录 - 对话框测试完成';
};
</script>
</body></html>
)HTML";
}

// Puts status and reason into both the title and the heading, for example "404 Not Found". The
// status is only text here; setting the real response status is left to the caller.
std::string ErrorPage(int status, std::string_view reason) {
    const std::string code = std::to_string(status);
    return std::string(R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>)HTML") +
           code + " " + HtmlEscape(reason) + "</title>\n" + std::string(kSmallPageStyle) +
           R"HTML(</head><body><div class="box">
<h1>)HTML" +
           code + " " + HtmlEscape(reason) +
           R"HTML(</h1>
<p>页面暂时无法访问，请稍后再试。</p>
</div></body></html>
)HTML";
}

// Answers with the zone number as code and its name. Unlike the pages, it accepts only zones from
// the table: "6" gives code 6 with the name, while "7" and "abc" both give code 0 and an empty
// name.
std::string ServerInfoReply(std::string_view zoneId) {
    const int zone = ParseZoneId(zoneId);
    const std::string_view name = ZoneName(zone);
    std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<serverinfo><code>";
    reply += name.empty() ? "0" : std::to_string(zone);
    reply += "</code><server_name>";
    // The HTML escapes work here too, since XML predefines the named ones used and accepts the
    // numeric one for the apostrophe.
    reply += HtmlEscape(name);
    reply += "</server_name></serverinfo>\n";
    return reply;
}

// An empty address means the player is recent enough and the page stays where it is; otherwise it
// redirects to that address at once.
std::string FlashCheckPage(std::string_view downloadAddress) {
    std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Flash 版本检查</title>
)HTML";
    // The script stands in the head, so the redirect starts before the body is read. The text
    // below then matters only where scripts do not run.
    if (!downloadAddress.empty()) {
        // The address is made of percent-encoded values only: nothing in it ends the string.
        page += "<script>location.replace(\"";
        page += downloadAddress;
        page += "\");</script>\n";
    }
    page += kSmallPageStyle;
    page += R"HTML(</head><body><div class="box">
<h1>Flash 版本检查</h1>
<p class="dim">)HTML";
    // Must use the same test as the redirect above, or the text would contradict what the page
    // does.
    page += downloadAddress.empty() ? "Flash 播放器版本符合要求。" : "Flash 播放器版本过低。";
    page += "</p>\n</div></body></html>\n";
    return page;
}

// hostPort is copied as it is, so an IPv6 form such as [::1]:8072 keeps its brackets, while the
// two values are encoded: version "11,2" becomes fls_v=11%2C2. The values therefore must not be
// encoded beforehand.
std::string FlashDownloadAddress(std::string_view hostPort, std::string_view version,
                                 std::string_view detail) {
    return "http://" + std::string(hostPort) +
           "/flash/install_flash_player.php?fls_v=" + UrlEncode(version) +
           "&fls_rv=" + UrlEncode(detail);
}

// Shows the reported version with the detail in parentheses. Both are expected as plain, decoded
// text, because percent groups would be shown as they are.
std::string FlashDownloadPage(std::string_view version, std::string_view detail) {
    // The last literal begins with the closing parenthesis of the detail, directly after the raw
    // string's own delimiter: version "11.2" and detail "r202" read 11.2(r202).
    return std::string(R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>下载新版 Flash</title>
)HTML") + std::string(kSmallPageStyle) +
           R"HTML(</head><body><div class="box">
<h1>下载新版 Flash</h1>
<p>您当前的版本：)HTML" +
           HtmlEscape(version) + "(" + HtmlEscape(detail) + R"HTML()</p>
<p class="dim">演示平台：这里提供新版 Flash 播放器的安装文件。</p>
</div></body></html>
)HTML";
}

}  // namespace demo
