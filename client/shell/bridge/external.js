// SPDX-License-Identifier: GPL-2.0-or-later
// cef.external for the pages the client trusts. Injected into the main frame
// of trusted documents at document creation, after the channel library, inside
// one function: the page sees only window.cef. __QOR_CONFIG__ is replaced by
// the client with a JSON object: state (values read back at once), trusted
// origins, the local pages' folder and the call token. The channel carries no
// values: when they change, the client says so and the values are fetched
// with the token.
var config = __QOR_CONFIG__;
var here = window.location;
var trusted = config.origins.indexOf(here.protocol + '//' + here.host) >= 0 ||
    (here.protocol === 'file:' && config.local !== '' && here.href.indexOf(config.local) === 0);
if (!trusted || typeof qt === 'undefined' || !qt.webChannelTransport)
    return;

var transport = qt.webChannelTransport;
var state = config.state;
var bridge = null;
var pending = [];
// Assignments made here since a fetch was asked for: its answer is older.
var writes = 0;

function send(name, args) {
    var list = [];
    for (var i = 0; i < args.length; ++i)
        list.push(args[i] === undefined ? null : args[i]);
    if (bridge)
        bridge.call(config.token, name, list);
    else
        pending.push([name, list]);
}

function refresh() {
    var asked = writes;
    bridge.values(config.token, function (text) {
        if (asked !== writes || typeof text !== 'string' || text === '')
            return;
        try { state = JSON.parse(text); } catch (e) { }
    });
}

new QWebChannel(transport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.stateChanged.connect(refresh);
    // Calls made while the channel was opening go first, in order; the values
    // fetched after them include their effects.
    for (var i = 0; i < pending.length; ++i)
        bridge.call(config.token, pending[i][0], pending[i][1]);
    pending = [];
    refresh();
});

var ext = {};
Object.defineProperty(ext, 'test_param', {
    enumerable: true,
    get: function () { return state.testParam; },
    set: function (b) {
        if (!b)
            return;
        if (typeof b === 'string')
            state.testParam = b;
        ++writes;
        send('SetTestParam', [b]);
    }
});
ext.checklogin = function () { send('checklogin', []); return state.login; };
ext.login = function () { send('login', []); };
ext.DoSomething = function (b) { send('DoSomething', [b]); };
ext.getUserInfo = function (projectVer) { send('getUserInfo', [projectVer]); return undefined; };
ext.dealResult = function (b) { send('dealResult', [b]); };
ext.believe = function (b) { send('believe', [b]); };
ext.openUrl = function (url, title, width, height, type) { send('openUrl', [url, title, width, height, type]); };
ext.reload = function () { send('reload', []); };
ext.reloadTicket = function () { send('reloadTicket', []); };
ext.closeBrower = function () { send('closeBrower', []); };
ext.upload = function (aurl, asize, afilter, aid, aMultiple, acount, achrmindex) {
    send('upload', [aurl, asize, afilter, aid, aMultiple, acount, achrmindex]);
    return undefined;
};
ext.copy = function (atext) { send('copy', [atext]); };
ext.view = function (aurl) { send('view', [aurl]); };
ext.buy = function () { send('buy', []); };
ext.viewFromChrome = function (aurl, achrome) { send('viewFromChrome', [aurl, achrome]); };
ext.closeform = function (atype) { send('closeform', [atype]); };
ext.setappinfo = function (aver) { send('setappinfo', [aver]); };
ext.test_object = function () { send('GetTestObject', []); return undefined; };

if (typeof window.cef !== 'object' || window.cef === null)
    window.cef = {};
window.cef.external = ext;
