import QtQuick
import QtQuick.Controls
import Quarnhold

// What the person earns through their current avatar: totals, breakdown, recent sales, the
// referral link and the bank payout profile.
Item {
    id: page
    objectName: "referralScreen"
    signal back()

    ReferralController {
        id: earnings
        objectName: "referralController"
        Component.onCompleted: start()
        onPayoutSaved: payoutSheet.close()
        onPayoutFailed: message => payoutSheet.failure = message
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    SettingsPageHeader {
        id: header
        title: "Earnings & Sales"
        backName: "referralBack"
        onBack: page.back()
    }

    component Caption: Text {
        font.family: ZqDtText.title.family
        font.pixelSize: 13
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: AppThemeService.textSecondary
    }
    component Line: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: ZqDtText.body.family
        font.pixelSize: 14
        color: AppThemeService.textSecondary
    }
    component Chip: Rectangle {
        property string text: ""
        property color tint: "#7C3AED"
        width: chipText.implicitWidth + 20
        height: 28
        radius: 14
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
        Text {
            id: chipText
            anchors.centerIn: parent
            text: parent.text
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: parent.tint
        }
    }
    component Tile: Rectangle {
        property string value: ""
        property string label: ""
        property color tint: "#A855F7"
        height: 64
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 4
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: parent.parent.value
                font.family: ZqDtText.title.family
                font.pixelSize: 17
                font.weight: Font.Bold
                color: parent.parent.tint
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: parent.parent.label
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
        }
    }
    component RoundIcon: Rectangle {
        property string glyph: ""
        property color tint: "#9CA3AF"
        width: 40
        height: 40
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
        ZqGlyph { anchors.centerIn: parent; name: parent.glyph; size: 20; color: parent.tint }
    }

    ZqSpinner {
        visible: earnings.loading
        anchors.centerIn: parent
        width: 28; height: 28; stroke: 3
        color: "#00D4FF"
    }

    Column {
        objectName: "referralError"
        visible: !earnings.loading && earnings.errorText.length > 0
        anchors.centerIn: parent
        spacing: 10
        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 40; color: AppThemeService.textHint }
        Text {
            text: earnings.errorText
            font.family: ZqDtText.body.family
            font.pixelSize: 15
            color: AppThemeService.textSecondary
        }
    }

    Flickable {
        objectName: "referralContent"
        visible: !earnings.loading && earnings.errorText.length === 0
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ZqScrollBar {}
        onDragEnded: if (contentY < -64) earnings.refresh()

        Column {
            id: column
            x: Math.max(16, (parent.width - 720) / 2)
            y: 8
            width: Math.min(720, parent.width - 32)
            spacing: 16

            // Where earnings are not served, the page says why, once, and offers nothing else.
            AccountCard {
                objectName: "earningsNotServed"
                visible: !earnings.served
                glyph: "account_balance_wallet"
                title: "Earnings"
                Line { text: earnings.unavailableText }
            }
            AccountCard {
                visible: earnings.served
                objectName: "earningsSummary"
                glyph: "account_balance_wallet"
                title: "Total Earnings"
                end: Component {
                    Item {
                        width: 32
                        height: 32
                        ZqSpinner {
                            visible: earnings.refreshing
                            anchors.centerIn: parent
                            width: 18; height: 18; stroke: 2
                            color: "#00D4FF"
                        }
                        ZqHoverable {
                            accessibleName: "Refresh earnings"
                            objectName: "earningsRefresh"
                            visible: !earnings.refreshing
                            width: 32
                            height: 32
                            radius: 16
                            action: () => earnings.refresh()
                            ZqGlyph { anchors.centerIn: parent; name: "refresh"; size: 20; color: AppThemeService.textSecondary }
                        }
                    }
                }
                Text {
                    objectName: "earningsTotal"
                    text: earnings.totalText
                    font.family: ZqDtText.title.family
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Row {
                    width: parent.width
                    spacing: 8
                    Tile { width: (parent.width - 16) / 3; value: earnings.monthText; label: "This Month"; tint: "#A855F7" }
                    Tile { width: (parent.width - 16) / 3; value: String(earnings.monthSales); label: "This Month Sales"; tint: "#34D399" }
                    Tile { width: (parent.width - 16) / 3; value: String(earnings.totalSales); label: "Total Sales"; tint: "#60A5FA" }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Chip { text: earnings.payoutChip; tint: "#7C3AED" }
                    Chip {
                        text: earnings.profileCompleted ? "Bank configured" : "Bank required"
                        tint: earnings.profileCompleted ? "#34D399" : "#F59E0B"
                    }
                }
            }

            AccountCard {
                visible: earnings.served
                objectName: "earningsBreakdown"
                glyph: "pie_chart"
                title: "EARNINGS BREAKDOWN"
                Line {
                    visible: earnings.roles.length === 0
                    text: "No earnings yet. Start selling to see your breakdown here."
                }
                Repeater {
                    model: earnings.roles
                    delegate: Item {
                        required property var modelData
                        width: parent.width
                        height: 48
                        RoundIcon { id: roleIcon; anchors.verticalCenter: parent.verticalCenter; glyph: modelData.icon; tint: modelData.color }
                        Column {
                            anchors.left: roleIcon.right
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: modelData.label; font.family: ZqDtText.body.family; font.pixelSize: 15; color: AppThemeService.textPrimary }
                            Text { text: modelData.countText; font.family: ZqDtText.body.family; font.pixelSize: 12; color: AppThemeService.textSecondary }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.amountText
                            font.family: ZqDtText.body.family
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                    }
                }
            }

            AccountCard {
                visible: earnings.served
                objectName: "earningsSales"
                glyph: "receipt_long"
                title: "RECENT SALES"
                end: Component {
                    Text {
                        visible: earnings.salesCount > 0
                        text: earnings.salesCount + " transactions"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                        color: AppThemeService.textSecondary
                    }
                }
                Row {
                    visible: earnings.salesCount === 0
                    spacing: 8
                    ZqGlyph { name: "receipt"; size: 20; color: AppThemeService.textHint }
                    Line { width: implicitWidth; text: "No sales yet" }
                }
                Repeater {
                    model: earnings.sales
                    delegate: Item {
                        required property var modelData
                        width: parent.width
                        height: 52
                        RoundIcon { id: saleIcon; anchors.verticalCenter: parent.verticalCenter; radius: 20; glyph: modelData.icon; tint: modelData.color }
                        Column {
                            anchors.left: saleIcon.right
                            anchors.leftMargin: 12
                            anchors.right: amounts.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Row {
                                spacing: 6
                                Text { text: modelData.label; elide: Text.ElideRight; font.family: ZqDtText.body.family; font.pixelSize: 15; color: AppThemeService.textPrimary }
                                Chip { visible: modelData.badge.length > 0; height: 20; text: modelData.badge; tint: modelData.color }
                            }
                            Text {
                                visible: modelData.detail.length > 0
                                width: parent.width
                                elide: Text.ElideRight
                                text: modelData.detail
                                font.family: ZqDtText.body.family
                                font.pixelSize: 12
                                color: AppThemeService.textSecondary
                            }
                        }
                        Column {
                            id: amounts
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            Text { anchors.right: parent.right; text: modelData.commissionText; font.family: ZqDtText.body.family; font.pixelSize: 15; font.weight: Font.DemiBold; color: "#34D399" }
                            Text { anchors.right: parent.right; visible: modelData.amountText.length > 0; text: modelData.amountText; font.family: ZqDtText.body.family; font.pixelSize: 12; color: AppThemeService.textSecondary }
                        }
                    }
                }
                AccountButton {
                    objectName: "earningsLoadMore"
                    visible: earnings.remainingSales > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "Load more (" + earnings.remainingSales + " remaining)"
                    action: () => earnings.loadMore()
                }
            }

            AccountCard {
                visible: earnings.served
                objectName: "referralLinkCard"
                glyph: "link"
                title: "REFERRAL LINK"
                Line { text: "Share to earn 20% on every subscription" }
                Rectangle {
                    visible: earnings.unavailableText === ""
                    width: parent.width
                    height: 44
                    radius: 10
                    color: AppThemeService.inputBackground
                    ZqGlyph { id: linkIcon; x: 12; anchors.verticalCenter: parent.verticalCenter; name: "link"; size: 18; color: "#00D4FF" }
                    Text {
                        objectName: "referralLinkText"
                        anchors.left: linkIcon.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: earnings.referralLink
                        font.family: ZqDtText.body.family
                        font.pixelSize: 14
                        color: "#00D4FF"
                    }
                }
                Row {
                    visible: earnings.unavailableText === ""
                    width: parent.width
                    spacing: 12
                    AccountButton { objectName: "referralCopy"; width: (parent.width - 12) / 2; label: "Copy"; filled: true; tint: "#00A6C7"; action: () => earnings.copyLink() }
                    AccountButton { objectName: "referralShare"; width: (parent.width - 12) / 2; label: "Share"; tint: "#00A6C7"; action: () => earnings.shareLink() }
                }
            }

            AccountCard {
                visible: earnings.served
                objectName: "payoutCard"
                glyph: "account_balance"
                title: "PAYOUT SETUP"
                Line { text: earnings.payoutLine }
                Chip {
                    text: earnings.profileChip
                    tint: earnings.profileCompleted ? "#34D399" : "#F59E0B"
                }
                Line { visible: earnings.profileCompleted; text: earnings.beneficiaryLine }
                AccountButton {
                    objectName: "payoutOpenSheet"
                    visible: earnings.unavailableText === ""
                    width: parent.width
                    label: earnings.profileCompleted ? "Update Bank Details" : "Set Bank Details"
                    tint: "#00A6C7"
                    action: () => payoutSheet.openWith(earnings.holderName, earnings.ifscCode, earnings.bankName)
                }
            }

            AccountCard {
                visible: earnings.served
                glyph: "lightbulb"
                title: "HOW YOU EARN"
                Repeater {
                    model: [{ t: "Sell your courses", l: "Earn 80% from every course sale", i: "school", c: "#34D399" },
                            { t: "Bundle commissions", l: "Earn 20% when your course includes Quarnhold bundles", i: "inventory_2", c: "#A855F7" },
                            { t: "Refer subscribers", l: "Share your link — earn 20% per subscription", i: "share", c: "#60A5FA" },
                            { t: "Resell courses", l: "Sell other creators' courses for negotiated %", i: "handshake", c: "#FBBF24" }]
                    delegate: Item {
                        required property var modelData
                        width: parent.width
                        height: 48
                        RoundIcon { id: howIcon; anchors.verticalCenter: parent.verticalCenter; glyph: modelData.i; tint: modelData.c }
                        Column {
                            anchors.left: howIcon.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: modelData.t; font.family: ZqDtText.body.family; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                            Text { width: parent.width; elide: Text.ElideRight; text: modelData.l; font.family: ZqDtText.body.family; font.pixelSize: 12; color: AppThemeService.textSecondary }
                        }
                    }
                }
            }
        }
    }

    // The bank details. It closes only once the save went through, so a refusal keeps what
    // was typed and says why.
    Popup {
        id: payoutSheet
        PopupNode { popup: payoutSheet; name: "Bank Transfer Setup" }
        objectName: "payoutSheet"
        focus: true
        property string failure: ""
        function openWith(holder, ifsc, bank) {
            failure = ""
            fields.itemAt(0).text = holder
            for (let i = 1; i < fields.count; ++i) fields.itemAt(i).text = ""
            fields.itemAt(3).text = ifsc
            fields.itemAt(4).text = bank
            open()
        }
        parent: page
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: (page.width - width) / 2
        y: page.height - height
        width: Math.min(640, page.width)
        height: Math.min(page.height - 40, sheetColumn.implicitHeight + 48)
        background: Rectangle { radius: 20; color: AppThemeService.scaffoldBackground; border.color: AppThemeService.cardBorderColor }
        contentItem: Flickable {
            contentHeight: sheetColumn.implicitHeight
            clip: true
            Column {
                id: sheetColumn
                width: parent.width
                spacing: 10
                Text {
                    text: "Bank Transfer Setup"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    font.family: ZqDtText.title.family
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Line { text: "Industry-standard payout profile for monthly settlement." }
                Repeater {
                    id: fields
                    model: [{ k: "account_holder_name", l: "Account Holder Name", d: false, u: false },
                            { k: "bank_account_number", l: "Bank Account Number", d: true, u: false },
                            { k: "confirm_bank_account_number", l: "Confirm Account Number", d: true, u: false },
                            { k: "ifsc_code", l: "IFSC Code", d: false, u: true },
                            { k: "bank_name", l: "Bank Name", d: false, u: false },
                            { k: "branch_name", l: "Branch Name (optional)", d: false, u: false },
                            { k: "pan_number", l: "PAN (optional)", d: false, u: true },
                            { k: "upi_id", l: "UPI ID (optional)", d: false, u: false }]
                    delegate: AppTextField {
                        required property var modelData
                        objectName: "payoutField_" + modelData.k
                        width: sheetColumn.width
                        placeholderText: modelData.l
                        inputMethodHints: modelData.d ? Qt.ImhDigitsOnly : (modelData.u ? Qt.ImhUppercaseOnly : Qt.ImhNone)
                        onTextEdited: if (modelData.u && text !== text.toUpperCase()) text = text.toUpperCase()
                    }
                }
                Text {
                    objectName: "payoutFailure"
                    visible: payoutSheet.failure.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: payoutSheet.failure
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                    color: "#D32F2F"
                }
                AccountButton {
                    objectName: "payoutSave"
                    width: parent.width
                    filled: true
                    tint: "#00A6C7"
                    label: earnings.savingPayout ? "Saving…" : "Save Payout Profile"
                    enabledState: !earnings.savingPayout
                    action: () => {
                        const typed = {}
                        for (let i = 0; i < fields.count; ++i) typed[fields.model[i].k] = fields.itemAt(i).text.trim()
                        payoutSheet.failure = ""
                        earnings.savePayout(typed)
                    }
                }
            }
        }
    }
}
