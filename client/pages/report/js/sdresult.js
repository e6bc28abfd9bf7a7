// SPDX-License-Identifier: GPL-2.0-or-later
/* Scan report page. The client inserts one table per finding and calls
 * checkPurview(true|false) and dealResult(); the rows call showView and setTrust. */

// Sends the checked findings for repair and returns what it sent (the client
// asks for a choice itself when nothing is checked).
function dealResult() {
    var ids = [];
    $("input[name='sd_id']:checked").each(function () {
        var v = $(this).val();
        if (v !== undefined && v !== "undefined") {
            ids.push(v);
        }
    });
    var text = ids.join(",");
    if (text !== "") {
        QorBridge.call("dealResult", text);
    }
    return text;
}

// Checks (true) or clears (false) every enabled check box of the page.
function checkPurview(type) {
    var on = !!type;
    $("input[type='checkbox']:enabled").each(function () {
        this.checked = on;
        $(this).next("label").toggleClass("checked", on);
    });
}

// Trusts the finding of the clicked row and removes the row.
function setTrust(obj) {
    var row = $(obj).closest("table");
    var box = row.find("input[name='sd_id']");
    if (box.length) {
        QorBridge.call("believe", box.val());
    }
    row.remove();
}

// Shows the finding of the clicked row.
function showView(obj) {
    var row = $(obj).closest("table");
    var title = row.find("label.s-tittle, li.safe").first().text();
    var detail = row.find("li.txt").first().attr("title") || "";
    alert("类型：" + title + "\n" + detail);
}

$(function () {
    // Styled check boxes: the label carries the look, the hidden box the state.
    $("input[name='sd_id']").each(function () {
        $(this).next("label").toggleClass("checked", this.checked);
    });
    $(document).on("change", "input[name='sd_id']", function () {
        $(this).next("label").toggleClass("checked", this.checked);
    });
    if ($.fn.niceScroll) {
        $("html").niceScroll({ cursorcolor: "#bbd3f8", cursorwidth: "6px", cursorborder: "0", autohidemode: false });
    }
});
